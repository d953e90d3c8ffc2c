/*
 * Connects the account page model to the running application. The factory registered for the
 * "mine" route builds a page model and hands it a MineServices bundle, whose callables reach the
 * session, the panel client, the remote configuration and the dialog, sheet and toast services.
 * The gift card and password sheets get smaller bundles of their own at the moment they are
 * opened. Several callables keep references to the session or to the holder container, so both
 * must outlive the pages and sheets made here. A static initialiser at the end hands the
 * registration to the page installers.
 */
#include "views/usercentre/mine_page.h"

#include "account/config/board_config.h"
#include "account/panel/customer_service_helper.h"
#include "account/providers/board_subscription_provider.h"
#include "account/providers/session_holders.h"
#include "account/services/sdk_ready_guard.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/panel_request.h"
#include "common/async/detached_task.h"
#include "desktop/web_view_environment.h"
#include "l10n/app_localizations.h"
#include "state/holders/holder_container.h"
#include "ui/dialog_service.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "usercentre/invite_notifier.h"
#include "views/usercentre/change_password_sheet_model.h"
#include "views/usercentre/checkin_tile_model.h"
#include "views/usercentre/email_reminder_model.h"
#include "views/usercentre/gift_card_sheet_model.h"
#include "widgets/sheet_service.h"

#include <QGuiApplication>
#include <QWindow>

namespace kestivo {

namespace {

const QUrl kMinePage { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/MinePage.qml") };
const QUrl kGiftCardSheet { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/GiftCardSheet.qml") };
const QUrl kPasswordSheet { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/ChangePasswordSheet.qml") };
const QUrl kLogoutDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/LogoutDialog.qml") };

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

// Takes the width of the focused window, else of the first top-level window, else 400. No window
// has the focus while the user is in another application, which is why the second step is needed.
double viewWidth()
{
    if (const QWindow* window = QGuiApplication::focusWindow())
        return window->width();
    const auto windows = QGuiApplication::topLevelWindows();
    return windows.isEmpty() ? 400.0 : double(windows.first()->width());
}

void toast(QString message, ToastKind kind)
{
    DialogService::showNotifier(message, kind);
}

// Folds three cases into none: the configuration is not initialised, it throws, or it names an
// empty kind. The page can then ask for the kind at any time while it builds its rows, without
// handling errors.
std::optional<QString> loadedPanelType()
{
    if (!account::BoardConfig::isInitialized())
        return std::nullopt;
    try {
        const QString kind = account::BoardConfig::provider().getPanelType();
        return kind.isEmpty() ? std::nullopt : std::optional<QString>(kind);
    } catch (...) {
        return std::nullopt;
    }
}

/// Throws as the configuration does when it is not loaded or names no kind.
QString requiredPanelType()
{
    if (!account::BoardConfig::isInitialized())
        throw std::runtime_error("BoardConfig not initialized. Call initialize() first.");
    return account::BoardConfig::provider().getPanelType();
}

QCoro::Task<> sdkReady()
{
    co_await account::ensureSdkReadyFromWidget();
}

// The path is taken by value because the coroutine's frame must own it: a reference could dangle
// once the wait for the client suspends.
QCoro::Task<Json> panelGet(QString path)
{
    co_await account::ensureSdkReadyFromWidget();
    co_return co_await boardsdk::BoardSDK::instance().httpService()->getRequest(path);
}

// Unlike panelGet() this does not wait for the client. The sheets that post are given sdkReady as
// a separate step and have to run it first.
QCoro::Task<Json> panelPost(QString path, Json body)
{
    co_return co_await boardsdk::BoardSDK::instance().httpService()->postRequest(path, body);
}

// The width is measured when the sheet is opened and handed over as a plain number, so this call
// does not follow a later resize.
QCoro::Task<> showSheet(QUrl component, QObject* model)
{
    co_await SheetService::instance()->showSheet(component, model, viewWidth());
}

// Builds the sheet's services and model anew for each opening. The quiet refresh is detached, so
// the sheet does not wait for it and may close while it runs.
void openGiftCardSheet(account::BoardUserAuthNotifier& session)
{
    GiftCardDeps deps {
        .ensureReady = sdkReady,
        .panelType = requiredPanelType,
        .post = panelPost,
        .toast = toast,
        .close = [] { SheetService::instance()->close({}); },
        .refreshQuietly = [&session] { detachTask(session.refreshSubscriptionInfo(true, true)); },
    };
    detachTask(showSheet(kGiftCardSheet, new GiftCardSheetModel(std::move(deps))));
}

QCoro::Task<> probeSession()
{
    // A refusal here must not end the sign-in: the sheet decides.
    Json options = Json::object();
    options[boardsdk::flag::skipAuthError] = true;
    co_await boardsdk::BoardSDK::instance().httpService()->getRequest(QStringLiteral("/user/info"), options);
}

QCoro::Task<bool> signInWithNewPassword(QString email, QString password)
{
    co_return co_await boardsdk::BoardSDK::instance().loginWithCredentials(email, password);
}

// The account's email is read from the session when the sheet asks for it, not when the sheet
// opens, and is an empty string when the session has none. The callables capture the session by
// reference, so it must outlive the sheet.
void openPasswordSheet(account::BoardUserAuthNotifier& session)
{
    ChangePasswordDeps deps {
        .ensureReady = sdkReady,
        .post = panelPost,
        .probe = probeSession,
        .signIn = signInWithNewPassword,
        .accountEmail = [&session] { return session.state().email.value_or(QString()); },
        .savedCredentials = [] { return account::AccountStorageProviders::storageService().getSavedCredentials(); },
        .saveCredentials =
            [](QString email, QString password, bool remember) {
                return account::AccountStorageProviders::storageService().saveCredentials(email, password, remember);
            },
        .toast = toast,
        .close = [] { SheetService::instance()->close({}); },
    };
    detachTask(showSheet(kPasswordSheet, new ChangePasswordSheetModel(std::move(deps))));
}

// None means the dialog ended without an answer, and false means it was answered with no. The
// logout dialog needs no data, so a bare QObject fills the place of its model.
QCoro::Task<std::optional<bool>> askLogout()
{
    const std::optional<QVariant> answer
        = co_await DialogService::instance()->showCommonDialog(kLogoutDialog, new QObject());
    if (!answer)
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<std::optional<bool>> askReset()
{
    co_return co_await DialogService::instance()->showChoice(text("mineResetSubscriptionConfirmTitle"),
                                                             text("mineResetSubscriptionConfirmBody"),
                                                             text("mineResetSubscriptionConfirm"), text("cancel"));
}

// Waits for the client first, because the row that leads here can be tapped before the client is
// ready.
QCoro::Task<QString> quickLoginUrl()
{
    co_await account::ensureSdkReadyFromWidget();
    co_return co_await boardsdk::BoardSDK::instance().user().getQuickLoginUrl();
}

QCoro::Task<bool> resetSecurity()
{
    co_await account::ensureSdkReadyFromWidget();
    co_return co_await boardsdk::BoardSDK::instance().user().resetSecurity();
}

QCoro::Task<bool> updateUser(Json fields)
{
    // No wait for the client: a switch flipped without one goes back.
    co_return co_await boardsdk::BoardSDK::instance().user().updateUserInfo(fields);
}

QCoro::Task<bool> launch(QString address)
{
    co_return co_await launchExternalSafely(address);
}

} // namespace

// The router is held by a QPointer: once it is gone, hasPage() answers false and push() does
// nothing. The session and the holders are plain references and have no such check.
MineServices mineServicesFor(HolderContainer& holders, Router& router)
{
    auto& session = holders.get(account::boardUserAuthProvider);
    QPointer<Router> routerRef(&router);
    return MineServices {
        .session = session.node(),
        .refreshSilently = [&session] { return session.refreshSubscriptionInfo(true, true); },
        .hasPage = [routerRef](const QString& location) { return routerRef && routerRef->hasPage(location); },
        .push =
            [routerRef](QString location, QVariant extra) {
                // The push is detached, so the caller goes on at once and does not learn when the
                // pushed page closes.
                if (routerRef)
                    detachTask(routerRef->push(location, extra));
            },
        .plans = [&holders] { return holders.get(account::boardSubscriptionProvider).state(); },
        .loadPlans = [&holders] { return holders.get(account::boardSubscriptionProvider).loadPlans(); },
        .panelType = loadedPanelType,
        .features =
            [] {
                // The switches are read again on every call. A configuration that arrives after
                // the page was opened therefore counts the next time the rows are built.
                MineFeatures on;
                on.trafficDetails = account::BoardConfig::isTrafficDetailsEnabled();
                on.invite = account::BoardConfig::isInviteEnabled();
                on.knowledgeBase = account::BoardConfig::isKnowledgeBaseEnabled();
                on.giftCard = account::BoardConfig::isGiftCardEnabled();
                on.joinGroup = account::BoardConfig::isJoinGroupEnabled();
                on.customerService = account::BoardConfig::hasCustomerService();
                return on;
            },
        .websiteUrl = [] { return account::BoardConfig::websiteUrl(); },
        .telegramGroupUrl = [] { return account::BoardConfig::telegramGroupUrl(); },
        .panelGet = panelGet,
        .launch = launch,
        .openSupport = [] { account::CustomerServiceHelper::open(); },
        .quickLoginUrl = quickLoginUrl,
        .resetSecurity = resetSecurity,
        .confirmReset = askReset,
        .confirmLogout = askLogout,
        .logout = [&session] { return session.logout(); },
        .toast = toast,
        .invite = holders.shared(usercentre::inviteProvider),
        .openGiftCard = [&session] { openGiftCardSheet(session); },
        .openChangePassword = [&session] { openPasswordSheet(session); },
        .makeCheckinTile = [&session](QObject* parent) -> QObject* {
            // The switch is passed as a callable, not as a value, so the tile can ask again when
            // the configuration changes.
            CheckinTileDeps deps {
                .enabled = [] { return account::BoardConfig::isCheckinEnabled(); },
                .ensureReady = sdkReady,
                .status = [] { return boardsdk::BoardSDK::instance().user().getCheckinStatus(); },
                .checkin = [] { return boardsdk::BoardSDK::instance().user().doCheckin(); },
                .toast = toast,
                .refreshUserInfo = [&session] { return session.refreshUserInfo(); },
            };
            // The page is passed on as the tile's parent. The tile is also the context object of
            // the connection below, so Qt drops the connection when the tile is destroyed and the
            // lambda never runs on a dead pointer.
            auto* tile = new CheckinTileModel(std::move(deps), parent);
            // A configuration loaded after the page turns the switch on.
            QObject::connect(&account::BoardConfig::configChangesAcrossResets(), &account::BoardConfigRelay::changed,
                             tile, [tile] { tile->maybeProbe(); });
            return tile;
        },
        .makeReminders = [&holders](QObject* parent) -> QObject* {
            // The reminders write the changed user back into the same holder that MinePageModel
            // watches, so a switch flipped there also makes the page rebuild its card and rows.
            auto& user = holders.get(account::userInfoProvider);
            EmailReminderDeps deps {
                .user = user.node(),
                .publishUser = [&user](account::DomainUser record) { user.setState(std::move(record)); },
                .update = updateUser,
                .toast = toast,
            };
            return new EmailReminderModel(std::move(deps), parent);
        },
    };
}

// The factory makes a new model with its own services on every call and ignores both the location
// and the extra value. It keeps references to the router and the holders, so they must live as
// long as the registration.
void registerMinePage(Router& router, HolderContainer& holders)
{
    router.registerPage(QStringLiteral("mine"), [&holders, &router](const QString&, const QVariant&) {
        return RoutePage { kMinePage, new MinePageModel(holders, mineServicesFor(holders, router)) };
    });
}

namespace {

// Only the side effect of the initialiser matters: it runs during static initialisation and adds
// the installer. The value is never read, hence maybe_unused.
[[maybe_unused]] const bool installed
    = addPageInstaller([](const PageInstallContext& context) { registerMinePage(context.router, context.holders); });

} // namespace

} // namespace kestivo
