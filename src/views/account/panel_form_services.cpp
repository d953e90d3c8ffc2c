/*
 * Supplies the application's own implementations for form services that the caller left unset, and
 * converts captcha fields to JSON.
 */
#include "views/account/panel_form_services.h"

#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "ui/board_notification.h"
#include "ui/dialog_service.h"

namespace kestivo {

// Members already set are kept, so a caller can replace single services. close is left as it is,
// and callers must test it.
void PanelFormServices::fillDefaults()
{
    if (!ensureReady)
        ensureReady = [] { return account::ensureSdkReadyFromWidget(); };
    if (!passCaptcha)
        passCaptcha = [](std::function<bool()> shown) { return account::CaptchaGate::passCaptcha(shown); };
    if (!sendCode) {
        // The parameters are taken by value because they must live in the coroutine's frame across
        // the wait; the lambda captures nothing, so the coroutine does not depend on it either.
        sendCode = [](QString email, Json fields) -> QCoro::Task<bool> {
            const bool sent = co_await boardsdk::BoardSDK::instance().auth().sendEmailVerifyCode(email, fields);
            co_return sent;
        };
    }
    if (!toast)
        toast = [](const QString& text, ToastKind kind) { DialogService::showNotifier(text, kind); };
    if (!showFailure) {
        showFailure = [](const QString& message, std::exception_ptr error, const QString& title) {
            // The callback returns void, so the notification's task is detached rather than
            // awaited.
            detachTask(BoardNotification::showFailure(message, error, std::nullopt, false, title));
        };
    }
}

Json PanelFormServices::toJson(const QMap<QString, QString>& fields)
{
    // Starting from an object makes an empty map give {} rather than null.
    Json out = Json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out[it.key().toStdString()] = it.value().toStdString();
    return out;
}

} // namespace kestivo
