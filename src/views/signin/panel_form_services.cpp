/*
 * Supplies the steps the sign-in forms share: default services for those left empty, the guarded
 * request for an e-mail code, and the field edit and error helpers. The defaults must be filled
 * before requestEmailCode() runs, as it calls the services without testing them.
 */
#include "views/signin/panel_form_services.h"

#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "ui/board_notification.h"
#include "ui/dialog_service.h"

namespace kestivo {

void PanelFormServices::fillDefaults()
{
    if (!ensureReady)
        ensureReady = [] { return account::ensureSdkReadyFromWidget(); };
    if (!passCaptcha)
        passCaptcha = [](std::function<bool()> shown) { return account::CaptchaGate::passCaptcha(shown); };
    if (!sendCode) {
        // Captures nothing and takes its arguments by value, so the coroutine's frame owns all it
        // needs across the wait.
        sendCode = [](QString email, Json fields) -> QCoro::Task<bool> {
            const bool sent = co_await boardsdk::BoardSDK::instance().auth().sendEmailVerifyCode(email, fields);
            co_return sent;
        };
    }
    if (!toast)
        toast = [](const QString& text, ToastKind kind) { DialogService::showNotifier(text, kind); };
    if (!showFailure) {
        showFailure = [](const QString& message, std::exception_ptr error, const QString& title) {
            detachTask(BoardNotification::showFailure(message, error, std::nullopt, false, title));
        };
    }
}

Json PanelFormServices::toJson(const QMap<QString, QString>& fields)
{
    Json out = Json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out[it.key().toStdString()] = it.value().toStdString();
    return out;
}

// Services and texts are taken by value to outlive the form, and shown() is asked again after each
// wait so that a closed form gets no toast. True means only that the code was sent.
QCoro::Task<bool> PanelFormServices::requestEmailCode(PanelFormServices services, QString email,
                                                      std::function<bool()> shown, QString sentText,
                                                      QString refusedText)
{
    co_await services.ensureReady();
    if (!shown())
        co_return false;
    const account::CaptchaGateResult gate = co_await services.passCaptcha(shown);
    // Without fields the captcha was not passed: the request ends with no message.
    if (!gate.fields || !shown())
        co_return false;
    const Json fields = toJson(*gate.fields);
    const bool sent = co_await services.sendCode(email, fields);
    if (!shown())
        co_return false;
    if (sent) {
        services.toast(sentText, ToastKind::success);
        co_return true;
    }
    QString message = refusedText;
    if (const auto hint = account::CaptchaGate::captchaFailOpenHint(gate))
        message += u'\n' + *hint;
    services.toast(message, ToastKind::error);
    co_return false;
}

bool editFormField(QString& field, QString& error, const QString& text)
{
    // True tells the caller that the value changed; only then is the old error dropped.
    if (field == text)
        return false;
    field = text;
    error.clear();
    return true;
}

QString formFieldError(const QString& value, const char* emptyKey, bool invalid, const char* invalidKey)
{
    // Empty wins over invalid: an empty value with invalid set still gives the emptyKey text. An
    // empty result means no error.
    if (value.isEmpty())
        return localizedText(TextKey(emptyKey));
    if (invalid)
        return localizedText(TextKey(invalidKey));
    return {};
}

} // namespace kestivo
