/*
 * Holds the state behind three value dialogs and the coroutines that open them. A show function
 * builds a model, hands it with its QML component to DialogService and suspends; the model's
 * button methods call closeFor with the model itself and the value, and the awaited answer is
 * turned back into a string or an index. In the text models an edit stores the text and then
 * refreshes the error, and submitting checks again before closing.
 */
#include "widgets/input_dialogs.h"

#include "l10n/app_localizations.h"
#include "ui/dialog_service.h"

#include <QUrl>

namespace kestivo {

namespace {

QUrl widgetUrl(const char* file)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/widgets/") + QLatin1String(file));
}

} // namespace

InputDialogModel::InputDialogModel(QString title, QString value, std::optional<QString> resetValue,
                                   TextValidator validator)
    : m_title(std::move(title))
    , m_text(std::move(value))
    , m_resetValue(std::move(resetValue))
    , m_validator(std::move(validator))
{
    // Reads the members because both parameters have been moved from by now. Value "5" with reset
    // value "7" gives true; "7" with "7", or no reset value, gives false.
    m_showsReset = m_resetValue.has_value() && m_text != *m_resetValue;
}

void InputDialogModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    validate();
}

bool InputDialogModel::validate()
{
    // Without a validator every text passes, and a message that is present but empty also counts
    // as a pass.
    const QString error = m_validator ? m_validator(m_text).value_or(QString()) : QString();
    if (error != m_errorText) {
        m_errorText = error;
        Q_EMIT errorTextChanged();
    }
    return error.isEmpty();
}

std::optional<QString> InputDialogModel::submitted()
{
    // Checked again here because the initial text is not validated until it is edited.
    if (!validate())
        return std::nullopt;
    return m_text;
}

void InputDialogModel::submit()
{
    if (const auto text = submitted())
        DialogService::instance()->closeFor(this, *text);
}

void InputDialogModel::reset()
{
    // The reset value skips the validator; when there is none, the dialog is not closed.
    if (m_resetValue)
        DialogService::instance()->closeFor(this, *m_resetValue);
}

AddDialogModel::AddDialogModel(QString title, QString label, QString value, TextValidator validator)
    : m_title(std::move(title))
    , m_label(std::move(label))
    , m_text(std::move(value))
    , m_validator(std::move(validator))
{ }

void AddDialogModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_touched = true;
    Q_EMIT textChanged();
    validate();
}

std::optional<QString> AddDialogModel::check(const QString& text) const
{
    // The validator's message wins over the generic one below, so a caller can word its own for an
    // empty field.
    if (m_validator)
        if (auto message = m_validator(text))
            return message;
    if (text.isEmpty()) {
        const auto& l10n = appLocalizations();
        return l10n.emptyTip(l10n.text(msg::value));
    }
    return std::nullopt;
}

bool AddDialogModel::validate()
{
    const QString error = check(m_text).value_or(QString());
    if (error != m_errorText) {
        m_errorText = error;
        Q_EMIT errorTextChanged();
    }
    return error.isEmpty();
}

std::optional<QString> AddDialogModel::confirmed()
{
    if (!validate())
        return std::nullopt;
    return m_text;
}

void AddDialogModel::confirm()
{
    if (const auto text = confirmed())
        DialogService::instance()->closeFor(this, *text);
}

OptionsDialogModel::OptionsDialogModel(QString title, QStringList texts, int selectedIndex)
    : m_title(std::move(title))
    , m_texts(std::move(texts))
    , m_selectedIndex(selectedIndex)
{ }

void OptionsDialogModel::choose(int index)
{
    // An index outside the list is ignored and closes nothing: with three texts only 0 to 2
    // answer.
    if (index >= 0 && index < m_texts.size())
        DialogService::instance()->closeFor(this, index);
}

QCoro::Task<std::optional<QString>> showInputDialog(QString title, QString value, std::optional<QString> resetValue,
                                                    TextValidator validator)
{
    auto* model = new InputDialogModel(std::move(title), std::move(value), std::move(resetValue), std::move(validator));
    const QUrl component = widgetUrl("InputDialog.qml");
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(component, model);
    // No answer and an invalid variant both mean dismissed. An empty string is still a valid
    // variant, so a cleared field comes back as an empty text, not as none.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toString();
}

QCoro::Task<std::optional<QString>> showAddDialog(QString title, QString label, QString value, TextValidator validator)
{
    auto* model = new AddDialogModel(std::move(title), std::move(label), std::move(value), std::move(validator));
    const QUrl component = widgetUrl("AddDialog.qml");
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(component, model);
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toString();
}

QCoro::Task<std::optional<int>> showOptionsIndexDialog(QString title, QStringList texts, int selectedIndex)
{
    auto* model = new OptionsDialogModel(std::move(title), std::move(texts), selectedIndex);
    const QUrl component = widgetUrl("OptionsDialog.qml");
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(component, model);
    // Tested before toInt, which would turn an invalid variant into 0, the index of the first
    // option.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toInt();
}

} // namespace kestivo
