/*
 * Backs the add-rule form: it offers choices from a configuration snippet, checks what was entered
 * and composes one rule. showAddRuleDialog() builds the model, awaits the dialog and reads
 * result() afterwards. In between, the setters change the fields and confirm() runs submitted(),
 * which either sets error texts or yields the rule that closes the dialog. The current type
 * decides which fields are checked. The keyword list, its selected index and the type picker all
 * rely on the one order given by enumValues<RuleAction>().
 */
#include "views/tools/add_rule_dialog_model.h"

#include "common/enum_traits.h"
#include "l10n/app_localizations.h"
#include "ui/dialog_service.h"
#include "widgets/input_dialogs.h"

#include <QPointer>
#include <QUrl>

namespace kestivo {

namespace {

QStringList namesOf(const auto& items)
{
    QStringList names;
    for (const auto& item : items)
        names.append(item.name);
    return names;
}

// Carriage returns count as well as line feeds, since either could end the rule line early.
bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The core reads a rule line as fields split at every comma, one rule per
// line; only the logic types' payload is a comma list of its own. A field
// holding a separator would compose a rule other than the form shows.
QString fieldProblem(const QString& text, TextKey label, bool commaList)
{
    // The empty test comes first, so a missing value gets its own message. For DOMAIN the text
    // "a,b" yields the separator message, while for AND the payload "((DOMAIN,a),(NETWORK,UDP))"
    // passes because only line breaks are refused there.
    const auto& l10n = appLocalizations();
    if (text.isEmpty())
        return l10n.emptyTip(l10n.text(label));
    if (commaList)
        return hasLineBreak(text) ? l10n.ruleFieldLineBreakTip(l10n.text(label)) : QString();
    if (hasLineBreak(text) || text.contains(QLatin1Char(',')))
        return l10n.ruleFieldSeparatorTip(l10n.text(label));
    return QString();
}

bool payloadIsCommaList(RuleAction type)
{
    return type == RuleAction::AND || type == RuleAction::OR || type == RuleAction::NOT || type == RuleAction::SUB_RULE;
}

} // namespace

// Fills the choice lists first, because a new rule takes its defaults from them. An edited rule
// takes its values from its own parsed line instead.
AddRuleDialogModel::AddRuleDialogModel(const std::optional<ClashConfigSnippet>& snippet, std::optional<Rule> rule,
                                       QObject* parent)
    : QObject(parent)
{
    if (snippet) {
        m_targets = namesOf(snippet->proxyGroups);
        m_ruleProviders = namesOf(snippet->ruleProvider);
        m_subRules = namesOf(snippet->subRules);
    }
    // Runs even without a snippet, and after the groups: groups "A" and "B" give A, B and then the
    // RuleTarget names, so a new rule starts with target "A".
    for (const RuleTarget target : enumValues<RuleTarget>())
        m_targets.append(enumName(target));

    if (!rule) {
        // value(0) gives an empty string for an empty list, so a snippet without providers or
        // sub-rules is fine here; submitted() reports the gap if the chosen type needs one.
        m_target = m_targets.value(0);
        m_ruleProvider = m_ruleProviders.value(0);
        m_subRule = m_subRules.value(0);
        return;
    }
    // Remembering the id is what makes submitted() return a replacement for this rule rather than
    // a new one.
    m_editedId = rule->id;
    const ParsedRule parsed = ParsedRule::parseString(rule->value);
    m_type = parsed.ruleAction;
    m_content = parsed.content.value_or(QString());
    // A part absent from the line becomes empty, not the first choice, so opening a rule for
    // editing does not quietly fill in a value it never had.
    m_target = parsed.ruleTarget.value_or(QString());
    m_ruleProvider = parsed.ruleProvider.value_or(QString());
    m_subRule = parsed.subRule.value_or(QString());
    m_src = parsed.src;
    m_noResolve = parsed.noResolve;
}

QStringList AddRuleDialogModel::keywords() const
{
    QStringList list;
    for (const RuleAction action : enumValues<RuleAction>())
        list.append(ruleKeyword(action));
    return list;
}

int AddRuleDialogModel::typeIndex() const
{
    return static_cast<int>(enumValues<RuleAction>().indexOf(m_type));
}

QString AddRuleDialogModel::typeName() const
{
    return enumName(m_type);
}

// The other fields keep their text, so switching type and back loses no input. The early return
// avoids a needless signal when the picker returns the current type.
void AddRuleDialogModel::setType(RuleAction type)
{
    if (type == m_type)
        return;
    m_type = type;
    Q_EMIT typeChanged();
}

bool AddRuleDialogModel::hasParams() const
{
    return kestivo::hasParams(m_type);
}

// `field` refers to one of this object's own members. The comparison keeps a control that writes
// back the value it has just read from triggering another round of notifications.
void AddRuleDialogModel::setField(QString& field, const QString& text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT fieldsChanged();
}

void AddRuleDialogModel::setFlag(bool& flag, bool on)
{
    if (flag == on)
        return;
    flag = on;
    Q_EMIT fieldsChanged();
}

void AddRuleDialogModel::setContent(const QString& text)
{
    setField(m_content, text);
}

void AddRuleDialogModel::setTarget(const QString& text)
{
    setField(m_target, text);
}

void AddRuleDialogModel::setRuleProvider(const QString& text)
{
    setField(m_ruleProvider, text);
}

void AddRuleDialogModel::setSubRule(const QString& text)
{
    setField(m_subRule, text);
}

void AddRuleDialogModel::setSrc(bool on)
{
    setFlag(m_src, on);
}

void AddRuleDialogModel::setNoResolve(bool on)
{
    setFlag(m_noResolve, on);
}

std::optional<Rule> AddRuleDialogModel::submitted()
{
    // A field the type does not show gives an empty error, which also clears a message left from
    // an earlier type. MATCH checks only the target; RULE_SET the provider and target; SUB_RULE
    // the content and sub-rule.
    const auto check = [](bool shown, const QString& text, TextKey label, bool commaList = false) {
        return shown ? fieldProblem(text, label, commaList) : QString();
    };
    m_contentError = check(hasContent(), m_content, msg::content, payloadIsCommaList(m_type));
    m_ruleProviderError = check(isRuleSet(), m_ruleProvider, msg::ruleProviders);
    m_targetError = check(!isSubRule(), m_target, msg::ruleTarget);
    m_subRuleError = check(isSubRule(), m_subRule, msg::subRule);
    // Emitted before the early return and on success too, so old messages vanish as soon as their
    // fields pass.
    Q_EMIT errorsChanged();
    if (!m_contentError.isEmpty() || !m_ruleProviderError.isEmpty() || !m_targetError.isEmpty()
        || !m_subRuleError.isEmpty())
        return std::nullopt;

    ParsedRule parsed;
    parsed.ruleAction = m_type;
    parsed.content = m_content;
    parsed.ruleTarget = m_target;
    parsed.ruleProvider = m_ruleProvider;
    parsed.subRule = m_subRule;
    parsed.src = m_src;
    parsed.noResolve = m_noResolve;
    const QString line = parsed.value();
    return m_editedId ? Rule { *m_editedId, line } : Rule::fromValue(line);
}

void AddRuleDialogModel::confirm()
{
    // The result must be stored before the dialog closes, since showAddRuleDialog() takes the rule
    // from the model and uses the dialog's answer only as a sign of confirmation. A failed check
    // leaves the result empty and the dialog open.
    m_result = submitted();
    if (m_result)
        DialogService::instance()->closeFor(this, m_result->value);
}

void AddRuleDialogModel::pickType()
{
    // The returned task is dropped, so nothing waits for the choice; the coroutine itself copes
    // with the model going away.
    runTypePicker();
}

QCoro::Task<> AddRuleDialogModel::runTypePicker()
{
    // The model can be destroyed while the picker is open, so after the await nothing may touch
    // members until this pointer has been tested.
    const QPointer<AddRuleDialogModel> self(this);
    const QString title = appLocalizations().text(msg::ruleName);
    const QStringList texts = keywords();
    const int selected = typeIndex();
    const std::optional<int> chosen = co_await showOptionsIndexDialog(title, texts, selected);
    if (!self || !chosen)
        co_return;
    const QList<RuleAction> actions = enumValues<RuleAction>();
    if (*chosen >= 0 && *chosen < actions.size())
        self->setType(actions.at(*chosen));
}

QCoro::Task<std::optional<Rule>> showAddRuleDialog(std::optional<ClashConfigSnippet> snippet, std::optional<Rule> rule)
{
    const QPointer<AddRuleDialogModel> model = new AddRuleDialogModel(snippet, std::move(rule));
    const QUrl component(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/AddRuleDialog.qml"));
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(component, model);
    // A null model here means it was destroyed while the dialog was open, which counts as
    // dismissed.
    if (!answer || !model)
        co_return std::nullopt;
    co_return model->result();
}

} // namespace kestivo
