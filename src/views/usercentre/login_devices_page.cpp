/*
 * Connects the signed-in devices page to the running application. An installer handed over at
 * static initialisation registers the "login_devices" route, whose factory builds a
 * LoginDevicesPageModel from the callbacks that depsFor gathers. Through those callbacks the model
 * reaches the panel's user API, the session, the configuration, the toasts and two confirmation
 * dialogs. The dialog helpers are coroutines that turn the dialog service's untyped answer into a
 * typed one.
 */
#include "views/usercentre/login_devices_page.h"

#include "account/config/board_config.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_diagnosis.h"
#include "account/services/sdk_ready_guard.h"
#include "account/session/board_user_auth_provider.h"
#include "boardsdk/board_sdk.h"
#include "desktop/device_label.h"
#include "l10n/app_localizations.h"
#include "state/holders/holder_container.h"
#include "ui/dialog_service.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "views/usercentre/login_devices_dialog_model.h"
#include "views/usercentre/login_devices_page_model.h"

namespace kestivo {

namespace {

const QUrl kPage { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/LoginDevicesPage.qml") };
const QUrl kDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/LoginDevicesDialog.qml") };

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

// None both before the configuration is initialised and when reading the type throws. The page
// model takes none as "not the v2board family", so a missing configuration only changes texts.
std::optional<QString> loadedPanelType()
{
    if (!account::BoardConfig::isInitialized())
        return std::nullopt;
    try {
        return account::BoardConfig::provider().getPanelType();
    } catch (...) {
        return std::nullopt;
    }
}

// Three outcomes: none when the dialog closes without an answer, otherwise the answer as true or
// false. The last constructor argument, false, leaves out the reset box.
QCoro::Task<std::optional<bool>> askKick(QString body)
{
    auto* model
        = new LoginDevicesDialogModel(text("mineSessionKickConfirmTitle"), body, text("mineSessionKick"), false);
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(kDialog, model);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<KickOthersAnswer> askKickOthers()
{
    auto* model = new LoginDevicesDialogModel(text("mineKickOthers"), text("mineKickOthersConfirmBody"),
                                              text("mineKickOthers"), true);
    // The service owns the model until the dialog is gone; the choice is read
    // from the answer, which carries it.
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(kDialog, model);
    KickOthersAnswer out;
    if (!answer)
        co_return out;
    // A key absent from the map reads as false, so an answer holding only "confirmed" signs the
    // others out without resetting the subscription.
    const QVariantMap map = answer->toMap();
    out.confirmed = map.value(QStringLiteral("confirmed")).toBool();
    out.resetSubscription = map.value(QStringLiteral("reset")).toBool();
    co_return out;
}

boardsdk::UserApi& user()
{
    return boardsdk::BoardSDK::instance().user();
}

LoginDevicesDeps depsFor(HolderContainer& holders)
{
    // The refresh callback keeps this reference, and running coroutines keep copies of the
    // callback, so the session object has to outlive both the page and its unfinished work.
    auto& session = holders.get(account::boardUserAuthProvider);
    return LoginDevicesDeps {
        .ensureReady = [] { return account::ensureSdkReadyFromWidget(); },
        .sessions = [] { return user().getActiveSessions(); },
        .onlineDevices = [] { return user().getOnlineDevices(); },
        .removeSession = [](QString id) { return user().removeActiveSession(id); },
        .resetSecurity = [] { return user().resetSecurity(); },
        .refreshSubscription = [&session] { return session.refreshSubscriptionInfo(true, true); },
        .installId = [] { return deviceLabel().installId(); },
        .panelType = loadedPanelType,
        .confirmKick = askKick,
        .confirmKickOthers = askKickOthers,
        .toast = [](QString message, ToastKind kind) { DialogService::showNotifier(message, kind); },
        .diagnose = [] { return account::PanelDiagnosis::diagnosePanelUnreachable(); },
        .hasCustomerService = [] { return account::BoardConfig::hasCustomerService(); },
        .openSupport = [] { account::CustomerServiceHelper::open(); },
    };
}

} // namespace

void registerLoginDevicesPage(Router& router, HolderContainer& holders)
{
    // The factory runs after this function has returned and still uses holders, which must
    // therefore live as long as the registration.
    router.registerPage(QStringLiteral("login_devices"), [&holders](const QString&, const QVariant&) {
        return RoutePage { kPage, new LoginDevicesPageModel(depsFor(holders)) };
    });
}

namespace {

// Nothing reads this constant: it exists for its initialiser, which adds the installer during
// static initialisation. The lambda itself runs later, once a context with router and holders is
// available.
[[maybe_unused]] const bool installed = addPageInstaller(
    [](const PageInstallContext& context) { registerLoginDevicesPage(context.router, context.holders); });

} // namespace

} // namespace kestivo
