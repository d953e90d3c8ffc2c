#include "widgets/row_dialogs.h"

#include "common/async/detached_task.h"
#include "widgets/input_dialogs.h"

namespace kestivo {

namespace {

QCoro::Task<> askOption(QPointer<OptionsRowAction> row, QString title, QStringList texts, int selected)
{
    const std::optional<int> chosen = co_await showOptionsIndexDialog(std::move(title), std::move(texts), selected);
    if (row)
        Q_EMIT row->answered(chosen.value_or(-1));
}

QCoro::Task<> askText(QPointer<InputRowAction> row, QString title, QString value, std::optional<QString> reset,
                      TextValidator validator)
{
    const std::optional<QString> text
        = co_await showInputDialog(std::move(title), std::move(value), std::move(reset), std::move(validator));
    if (row)
        Q_EMIT row->answered(text.has_value(), text.value_or(QString()));
}

} // namespace

void OptionsRowAction::open()
{
    detachTask(askOption(this, m_title, m_texts, m_selectedIndex));
}

void InputRowAction::open()
{
    TextValidator validator;
    if (m_validator.isCallable()) {
        validator = [check = m_validator](const QString& text) -> std::optional<QString> {
            const QString message = QJSValue(check).call({ text }).toString();
            if (message.isEmpty() || message == QLatin1String("undefined") || message == QLatin1String("null"))
                return std::nullopt;
            return message;
        };
    }
    detachTask(askText(this, m_title, m_value, m_hasResetValue ? std::optional(m_resetValue) : std::nullopt,
                       std::move(validator)));
}

} // namespace kestivo
