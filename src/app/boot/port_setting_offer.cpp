#include "app/boot/port_setting_offer.h"

#include "l10n/app_localizations.h"
#include "ui/dialog_service.h"
#include "views/tools/network_settings_model.h"

#include <QUrl>

namespace kestivo {

QCoro::Task<> offerPortSetting(QString message, ToolsServices services)
{
    const auto& l10n = appLocalizations();
    // Texts named before the await: g++ 12 frees temporaries inside an
    // awaited call twice.
    QString title = l10n.text(QStringLiteral("proxyPortInUseTitle"));
    QString change = l10n.text(QStringLiteral("changeProxyPort"));
    QString cancel = l10n.text(QStringLiteral("cancel"));
    auto asking = DialogService::instance()->showChoice(std::move(title), std::move(message), std::move(change),
                                                        std::move(cancel));
    const std::optional<bool> answer = co_await std::move(asking);
    if (!answer.value_or(false))
        co_return;
    // The page the tools list opens as "basicConfig", owned by its sheet.
    services.openPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/NetworkSettingsPage.qml")),
                      new NetworkSettingsModel(services), appLocalizations().text(QStringLiteral("basicConfig")), true);
}

} // namespace kestivo
