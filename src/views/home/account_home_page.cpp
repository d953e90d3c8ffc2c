/*
 * Connects the home page model to the application's real services and registers the page with the
 * router. accountHomeServices() turns the session, notice store, controller, router and board
 * settings into the callbacks and reactive values the model takes. registerAccountHomePage()
 * installs a factory that calls it for each page built, adds the objects shared with the window,
 * and returns the QML file together with its model. Import state takes a path of its own: the
 * notifier's signal is copied into a reactive source that the node card reads.
 */
#include "views/home/account_home_page.h"

#include "account/config/board_config.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_providers.h"
#include "account/providers/board_subscription_provider.h"
#include "account/providers/notice_notifier.h"
#include "account/session/board_user_auth_provider.h"
#include "app/controller/app_controller.h"
#include "app/controller/proxy_changes.h"
#include "app/import/profile_import_notifier.h"
#include "app/import/profile_import_provider.h"
#include "app/nodes/node_line_notifier.h"
#include "common/async/detached_task.h"
#include "desktop/detection_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/holder_container.h"
#include "state/preferences.h"
#include "subscription/subscription_guard_service.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/account_home_model.h"
#include "views/home/notice_bell.h"
#include "views/proxies/proxies_route.h"

namespace kestivo {

// The callbacks capture holders, controller, router and the session by reference, so these must
// outlive every page built from the result. Designated initialisers have to follow the declaration
// order of AccountHomeServices; latency, node line and import fields are left at their defaults
// for the caller to fill.
AccountHomeServices accountHomeServices(HolderContainer& holders, AppController& controller, Router& router)
{
    auto& session = holders.get(account::boardUserAuthProvider);
    // A shared pointer, copied into each notice callback, so the store lives at least as long as
    // the callbacks that use it.
    auto notices = holders.shared(account::noticeProvider);
    // The router's push is a task while the model expects a plain call, so it is detached here.
    // The page and the usage card use this same function.
    const auto push
        = [&router](const QString& location, const QVariant& extra) { detachTask(router.push(location, extra)); };
    return AccountHomeServices {
        .session = session.node(),
        .guard = subscription::subscriptionGuardService(),
        .detection = &detectionState(),
        .updateStatus = [&controller](bool isStart) { return controller.updateStatus(isStart); },
        // The same change as the tray's and the tools': stored, the GLOBAL
        // group made current, the running core patched.
        .changeMode = [&controller](Mode mode) { controller.proxyChanges().changeMode(mode); },
        .refreshSubscriptionInfo
        = [&session](bool reimportProfile) { return session.refreshSubscriptionInfo(reimportProfile, true); },
        .clearTokenExpiredError = [&session] { session.clearTokenExpiredError(); },
        .handleTokenExpired = [&session] { return session.handleTokenExpired(); },
        .showTokenExpiredDialog = [](QString title, QString text, QString action) -> QCoro::Task<> {
            // The label and the options are named locals, which keeps temporaries out of the await
            // below, as in the model's tokenExpiredDialog(). Title and text are by-value
            // parameters, so they stay in the coroutine frame while the dialog is open.
            const std::optional<QString> confirm = action;
            const DialogOptions options { .overHome = true };
            co_await DialogService::instance()->showMessage(title, text, confirm, /*cancelable=*/false, options);
        },
        .go = [&router](const QString& location) { router.go(location); },
        .push = push,
        .hasCustomerService = [] { return account::BoardConfig::hasCustomerService(); },
        .openSupport = [] { account::CustomerServiceHelper::open(); },
        .resetTunAdminDenied = [&controller] { controller.resetTunAdminDenied(); },
        .fetchNotices = [notices](bool force) { detachTask(notices->fetchNotices(force)); },
        .noticeBell =
            [notices] {
                // A fresh set of dependencies for each press, moved into the coroutine; only the
                // store behind it is shared.
                NoticeBellDeps bell;
                bell.store = notices;
                return ringNoticeBell(std::move(bell));
            },
        .hasBannerNotices = reactive::select(notices->node(),
                                             [](const account::NoticeState& state) {
                                                 // Both conditions must hold: with three notices for
                                                 // the banner but a load in progress the result is
                                                 // false, and the bell is drawn filled only after
                                                 // loading ends.
                                                 return !state.isLoading && !state.visibleForBanner().isEmpty();
                                             }),
        .noticeBanner =
            [notices](QObject* parent) {
                // The caller's parent owns the new model, while the store is shared with the bell
                // and the fetch callback.
                NoticeBannerDeps banner;
                banner.store = notices;
                return new NoticeBannerModel(std::move(banner), parent);
            },
        .usage = UsageCardServices {
            .refreshSubscriptionInfo = [&session] { return session.refreshSubscriptionInfo(); },
            .plans = [&holders] { return holders.get(account::boardSubscriptionProvider).state(); },
            .loadPlans = [&holders] { return holders.get(account::boardSubscriptionProvider).loadPlans(); },
            .fetchPlan = [&holders](qint64 planId) {
                // The provider is looked up at each call rather than captured once, as in the two
                // plan callbacks above.
                return holders.get(account::boardSubscriptionProvider).fetchPlanByIdRemote(planId);
            },
            .push = push,
            .summaryView = ZuviUi::byId().component(SkinSlot::usageSummary),
        },
        .recommendApps = RecommendAppsDeps {
            .initialized = reactive::select(account::initializationProvider()->source(),
                                            [](const auto& state) {
                                                // Reduces the whole initialisation state to one
                                                // flag, true in the ready state and false in all
                                                // others.
                                                return state.status == account::InitializationStatus::ready;
                                            }),
            .apps = [] { return account::BoardConfig::recommendApps(); },
        },
        .homeBody = ZuviUi::byId().component(SkinSlot::homeBody),
        .preferences = &preferences(),
    };
}

// The factory keeps its own copy of shared, but that holds plain pointers: the objects behind
// them, like holders, controller and router, must live as long as pages can be built.
void registerAccountHomePage(Router& router, HolderContainer& holders, AppController& controller,
                             AccountHomeShared shared)
{
    router.registerPage(
        QStringLiteral("home"), [&holders, &controller, &router, shared](const QString&, const QVariant&) {
            // May be null; the node card then gets neither an import state nor a retry.
            ProfileImportNotifier* imports = shared.imports;
            // Built anew for each page, since the services are moved into the model below.
            auto services = accountHomeServices(holders, controller, router);
            services.latency = shared.latency;
            // State and picker are set together, which keeps the rule that a picker is given only
            // beside a node line.
            if (NodeLineNotifier* nodeLine = shared.nodeLine) {
                services.nodeLine = nodeLine->node();
                services.nodeLines = [nodeLine](QObject* parent) { return makeNodeLinePicker(*nodeLine, parent); };
            }
            // Declared outside the block because the signal connection below needs it after
            // services has been moved away.
            std::shared_ptr<reactive::Source<ImportState>> importState;
            if (imports) {
                // Seeded with the current state, so a page opened during an import shows it at
                // once instead of waiting for the next signal.
                importState = reactive::Source<ImportState>::make(imports->state());
                services.importState = importState;
                services.retryNodeImport = [&holders] { detachTask(retryNodeImport(holders)); };
            }
            // Created without a parent and handed to the router in the returned RoutePage.
            auto* model = new AccountHomeModel(holders, std::move(services));
            if (imports) {
                // The model is the context object, so Qt drops the connection when the page is
                // destroyed. The lambda shares ownership of the source, and set() passes each new
                // state to whoever watches it.
                QObject::connect(imports, &ProfileImportNotifier::stateChanged, model,
                                 [importState](const ImportState& state) { importState->set(state); });
            }
            return RoutePage { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/home/AccountHomePage.qml")), model };
        });
}

} // namespace kestivo
