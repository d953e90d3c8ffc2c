/*
 * Keeps modal dialogs as a stack of requests, of which QML sees only the last through the
 * properties. A caller's coroutine pushes a request and suspends on its completer; closing removes
 * the request, signals the change and completes that completer, which lets the caller go on.
 * Message and choice dialogs are built on the same path and only translate the answer to a bool.
 * An overlay host has to call attach first, otherwise requests are answered with no value at once.
 */
#include "ui/dialog_service.h"

#include "common/humanize_error.h"
#include "common/log/common_print.h"
#include "l10n/app_localizations.h"
#include "ui/zuvi_toast.h"

#include <QQmlEngine>
#include <QTimer>

namespace kestivo {

namespace {
/// Longer than the 75 ms closing fade.
constexpr int kModelReleaseDelayMs = 500;
} // namespace

// Created on first use and not deleted here, so the pointer stays valid until the process ends.
DialogService* DialogService::instance()
{
    static DialogService* service = new DialogService();
    return service;
}

DialogService* DialogService::create(QQmlEngine*, QJSEngine*)
{
    auto* service = instance();
    // C++ callers use the same object through instance(), so the QML engine must not delete it
    // along with itself.
    QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
    return service;
}

QCoro::Task<std::optional<QVariant>> DialogService::showCommonDialog(QUrl component, QObject* model,
                                                                     DialogOptions options)
{
    if (model) {
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        // Held by the service until the dialog's page no longer reads it.
        model->setParent(this);
    }
    // The service already owns the model at this point, so a refused request has to free it here;
    // deleting null does nothing.
    if (!m_attached) {
        delete model;
        co_return std::nullopt;
    }
    // Shared between this coroutine and the stack entry, so it outlives the entry's removal from
    // m_stack.
    auto done = Completer<std::optional<QVariant>>::create();
    m_stack.append(Request { std::move(component), model, options, done });
    ++m_serial;
    Q_EMIT dialogChanged();
    auto answer = co_await done->future();
    co_return answer;
}

QCoro::Task<std::optional<bool>> DialogService::showMessage(QString title, QString message,
                                                            std::optional<QString> confirmText, bool cancelable,
                                                            DialogOptions options)
{
    // The check runs on the message only; the title is shown as given.
    if (looksLikeRawException(message)) {
        commonPrint().log(QStringLiteral("[dialog] 原文未显示: ") + message);
        message = humanizeError(message);
    }
    const auto& l10n = appLocalizations();
    // Named first: g++ 12 destroys temporaries built inside an awaited
    // expression twice.
    QString confirm = confirmText.value_or(l10n.text(QStringLiteral("confirm")));
    // An empty text is what removes the cancel button. Esc and a tap outside still depend on
    // options.dismissible, not on cancelable.
    QString cancel = cancelable ? l10n.text(QStringLiteral("cancel")) : QString();
    auto choice = showChoice(std::move(title), std::move(message), std::move(confirm), std::move(cancel), options);
    const auto answer = co_await std::move(choice);
    co_return answer;
}

QCoro::Task<std::optional<bool>> DialogService::showChoice(QString title, QString message, QString confirmText,
                                                           QString cancelText, DialogOptions options)
{
    auto* model
        = new MessageDialogModel(std::move(title), std::move(message), std::move(confirmText), std::move(cancelText));
    // Named first: g++ 12 destroys temporaries built inside an awaited
    // expression twice.
    QUrl component(QStringLiteral("qrc:/qt/qml/Kestivo/Ui/MessageDialog.qml"));
    auto shown = showCommonDialog(std::move(component), model, options);
    const auto answer = co_await std::move(shown);
    // An invalid QVariant, as from closing with an undefined value, counts as no answer rather
    // than as false.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    co_return answer->toBool();
}

void DialogService::showNotifier(const QString& text, ToastKind kind, bool passive)
{
    if (text.isEmpty())
        return;
    ZuviToast::show(text, kind, passive);
}

void DialogService::attach()
{
    m_attached = true;
}

void DialogService::detach()
{
    // Cleared before closing, so a dialog requested while the stack empties is refused instead of
    // being pushed onto it again.
    m_attached = false;
    closeAll();
}

void DialogService::close(const QVariant& result)
{
    finishTop(result);
}

bool DialogService::closeFor(QObject* model, const QVariant& result)
{
    // The null check matters because the QPointer of a destroyed model is null too and would match
    // a null argument.
    if (!model || !open() || m_stack.last().model != model)
        return false;
    finishTop(result);
    return true;
}

void DialogService::dismiss()
{
    finishTop(std::nullopt);
}

void DialogService::closeAll()
{
    while (!m_stack.isEmpty())
        finishTop(std::nullopt);
}

// Removes the page's requests from the stack now but completes them later. With a page dialog
// under an application question, the lower one disappears and the question stays on top without a
// signal.
void DialogService::closePageDialogs()
{
    if (m_stack.isEmpty())
        return;
    // The completer serves as the identity of the top request, to tell afterwards whether the top
    // has changed.
    const auto shown = m_stack.last().done;
    QList<Request> closing;
    // Walking down from the top keeps the remaining indices valid after takeAt, and completes the
    // upper dialogs first.
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        if (!m_stack.at(i).options.outlivesPage)
            closing.append(m_stack.takeAt(i));
    }
    if (closing.isEmpty())
        return;
    // An application's question left on top keeps its content as it is.
    if (!open() || m_stack.last().done != shown) {
        ++m_serial;
        Q_EMIT dialogChanged();
    }
    // The lambda's copy of the list keeps the completers alive until the event loop runs it.
    QTimer::singleShot(0, this, [closing] {
        for (const Request& request : closing)
            finish(request, std::nullopt);
    });
}

void DialogService::finishTop(std::optional<QVariant> result)
{
    if (m_stack.isEmpty())
        return;
    // Taken off before the signal and the completion, so that bindings and a resumed caller
    // already see the next dialog on top, and a new request does not get mixed up with this one.
    const Request top = m_stack.takeLast();
    ++m_serial;
    Q_EMIT dialogChanged();
    finish(top, std::move(result));
}

// The model is the timer's context object, so if it is destroyed earlier the delayed deletion is
// dropped.
void DialogService::finish(const Request& request, std::optional<QVariant> result)
{
    // The dialog's page still reads its model while it fades out.
    if (request.model)
        QTimer::singleShot(kModelReleaseDelayMs, request.model, &QObject::deleteLater);
    request.done->complete(std::move(result));
}

} // namespace kestivo
