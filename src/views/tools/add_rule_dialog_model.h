#pragma once

// The form behind the add-rule dialog: a rule type, the fields that type
// needs and its two optional flags. It stores nothing; a confirmed form
// yields one rule line with the edited rule's id, or a fresh one.

#include "models/parsed_rule.h"
#include "models/proxy_group.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

class AddRuleDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showAddRuleDialog")
    // The string lists are declared as QList<QString>, the same type: QML
    // tooling matches that spelling, not QStringList, with list<string>.
    /// The keywords of every rule type, in picker order.
    Q_PROPERTY(QList<QString> keywords READ keywords CONSTANT FINAL)
    Q_PROPERTY(int typeIndex READ typeIndex NOTIFY typeChanged FINAL)
    /// The current type's name ("IP_CIDR"), the label of the type button.
    Q_PROPERTY(QString typeName READ typeName NOTIFY typeChanged FINAL)
    Q_PROPERTY(bool isRuleSet READ isRuleSet NOTIFY typeChanged FINAL)
    Q_PROPERTY(bool isSubRule READ isSubRule NOTIFY typeChanged FINAL)
    Q_PROPERTY(bool hasParams READ hasParams NOTIFY typeChanged FINAL)
    /// Every type but RULE-SET and MATCH has a payload of its own.
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY typeChanged FINAL)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QString ruleProvider READ ruleProvider WRITE setRuleProvider NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QString subRule READ subRule WRITE setSubRule NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(bool src READ src WRITE setSrc NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(bool noResolve READ noResolve WRITE setNoResolve NOTIFY fieldsChanged FINAL)
    Q_PROPERTY(QList<QString> targets READ targets CONSTANT FINAL)
    Q_PROPERTY(QList<QString> ruleProviders READ ruleProviders CONSTANT FINAL)
    Q_PROPERTY(QList<QString> subRules READ subRules CONSTANT FINAL)
    /// One message per field, empty while the field is fine.
    Q_PROPERTY(QString contentError READ contentError NOTIFY errorsChanged FINAL)
    Q_PROPERTY(QString targetError READ targetError NOTIFY errorsChanged FINAL)
    Q_PROPERTY(QString ruleProviderError READ ruleProviderError NOTIFY errorsChanged FINAL)
    Q_PROPERTY(QString subRuleError READ subRuleError NOTIFY errorsChanged FINAL)

public:
    /// The choices come from the snippet; `rule` is the one being edited.
    AddRuleDialogModel(const std::optional<ClashConfigSnippet>& snippet, std::optional<Rule> rule,
                       QObject* parent = nullptr);

    QStringList keywords() const;
    int typeIndex() const;
    QString typeName() const;
    RuleAction type() const { return m_type; }
    void setType(RuleAction type);
    bool isRuleSet() const { return m_type == RuleAction::RULE_SET; }
    bool isSubRule() const { return m_type == RuleAction::SUB_RULE; }
    bool hasParams() const;
    bool hasContent() const { return m_type != RuleAction::RULE_SET && m_type != RuleAction::MATCH; }

    QString content() const { return m_content; }
    void setContent(const QString& text);
    QString target() const { return m_target; }
    void setTarget(const QString& text);
    QString ruleProvider() const { return m_ruleProvider; }
    void setRuleProvider(const QString& text);
    QString subRule() const { return m_subRule; }
    void setSubRule(const QString& text);
    bool src() const { return m_src; }
    void setSrc(bool on);
    bool noResolve() const { return m_noResolve; }
    void setNoResolve(bool on);

    QStringList targets() const { return m_targets; }
    QStringList ruleProviders() const { return m_ruleProviders; }
    QStringList subRules() const { return m_subRules; }

    QString contentError() const { return m_contentError; }
    QString targetError() const { return m_targetError; }
    QString ruleProviderError() const { return m_ruleProviderError; }
    QString subRuleError() const { return m_subRuleError; }

    /// Checks the fields the current type shows; every failing one gets its
    /// message. On success the composed rule, else none.
    std::optional<Rule> submitted();
    /// Confirm: closes the dialog with the rule when the form is valid.
    Q_INVOKABLE void confirm();
    /// The type button: the picker of all types; dismissing it keeps the type.
    Q_INVOKABLE void pickType();
    /// The result the dialog closed with.
    std::optional<Rule> result() const { return m_result; }

Q_SIGNALS:
    void typeChanged();
    void fieldsChanged();
    void errorsChanged();

private:
    QCoro::Task<> runTypePicker();
    void setField(QString& field, const QString& text);
    void setFlag(bool& flag, bool on);

    RuleAction m_type = RuleAction::DOMAIN;
    QString m_content;
    QString m_target;
    QString m_ruleProvider;
    QString m_subRule;
    bool m_src = false;
    bool m_noResolve = false;
    QStringList m_targets;
    QStringList m_ruleProviders;
    QStringList m_subRules;
    std::optional<QString> m_editedId;
    QString m_contentError;
    QString m_targetError;
    QString m_ruleProviderError;
    QString m_subRuleError;
    std::optional<Rule> m_result;
};

/// Shows the add-rule dialog over the window; the composed rule, or none when
/// it was dismissed.
QCoro::Task<std::optional<Rule>> showAddRuleDialog(std::optional<ClashConfigSnippet> snippet, std::optional<Rule> rule);

} // namespace kestivo
