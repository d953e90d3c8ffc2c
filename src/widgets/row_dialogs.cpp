/*
 * Opens a row's dialog as a detached coroutine and hands the answer back. The row's properties are
 * copied when open is called, so later changes do not reach a dialog already showing. Row and
 * target are held by QPointer and checked after the wait, since either may be gone by then. A text
 * answer goes to the target first, then out through the row's signal.
 */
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
                      TextValidator validator, QPointer<QObject> target, QString id)
{
    const std::optional<QString> text
        = co_await showInputDialog(std::move(title), std::move(value), std::move(reset), std::move(validator));
    // Called by name, so the target needs an invokable answerInput with exactly these argument
    // types. A dismissal arrives as false with an empty text.
    if (target)
        QMetaObject::invokeMethod(target.data(), "answerInput", Qt::DirectConnection, Q_ARG(QString, id),
                                  Q_ARG(bool, text.has_value()), Q_ARG(QString, text.value_or(QString())));
    if (row)
        Q_EMIT row->answered(text.has_value(), text.value_or(QString()));
}

std::optional<QString> errorOf(const QString& message)
{
    // A script validator that returns nothing yields "undefined" as a string, which has to count
    // as no error.
    if (message.isEmpty() || message == QLatin1String("undefined") || message == QLatin1String("null"))
        return std::nullopt;
    return message;
}

} // namespace

void OptionsRowAction::open()
{
    detachTask(askOption(this, m_title, m_texts, m_selectedIndex));
}

void InputRowAction::open()
{
    TextValidator validator;
    if (m_target) {
        validator = [target = m_target, id = m_inputId](const QString& text) -> std::optional<QString> {
            QString message;
            // With the target gone, message stays empty and the text counts as valid.
            if (target)
                QMetaObject::invokeMethod(target.data(), "validate", Qt::DirectConnection,
                                          Q_RETURN_ARG(QString, message), Q_ARG(QString, id), Q_ARG(QString, text));
            return errorOf(message);
        };
    } else if (m_validator.isCallable()) {
        validator = [check = m_validator](const QString& text) -> std::optional<QString> {
            return errorOf(QJSValue(check).call({ text }).toString());
        };
    }
    detachTask(askText(this, m_title, m_value, m_hasResetValue ? std::optional(m_resetValue) : std::nullopt,
                       std::move(validator), m_target, m_inputId));
}

} // namespace kestivo
