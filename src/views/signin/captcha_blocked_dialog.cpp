/*
 * Shows a dialog built from the panel's message and, when the user accepts the offer, opens the
 * website. The coroutine ends only after the dialog is answered and any launch has returned.
 */
#include "views/signin/captcha_blocked_dialog.h"

#include "account/panel/captcha_gate.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "desktop/web_view_environment.h"
#include "ui/dialog_service.h"

namespace kestivo {

QCoro::Task<> showCaptchaBlockedDialog(QString panelMessage, std::function<bool(const QUrl&)> opener)
{
    const account::CaptchaBlockedContent content = account::CaptchaGate::blockedDialogContent(panelMessage);
    const QString gotIt = localizedText(msg::iKnow);
    auto* model = content.websiteUrl
        ? new MessageDialogModel(content.title, content.body, localizedText(msg::openWebsite), gotIt)
        : new MessageDialogModel(content.title, content.body, gotIt, QString());
    const QUrl component(QStringLiteral("qrc:/qt/qml/Kestivo/Ui/MessageDialog.qml"));
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(component, model);
    // Without a website "got it" is the first button, so a true answer alone must not launch
    // anything; a missing answer opens nothing either.
    if (content.websiteUrl && answer && answer->toBool()) {
        const std::optional<QString> website = content.websiteUrl;
        co_await launchExternalSafely(website, opener);
    }
}

} // namespace kestivo
