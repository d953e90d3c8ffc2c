/*
 * Builds the long-lived parts of the application, joins them through the holders, the process-wide
 * hooks and a list of watches, and takes that wiring down again. The constructor goes in order of
 * need: holders, pipeline, controller, router and pages, then session, theme, proxy, tray, window
 * and background work. Changes of state reach the parts through the watches, and code outside
 * calls in through the hooks. attachWindow later queues the router's start and the second half of
 * start-up, which initialises the controller once the first frame is shown, or at once for a
 * hidden window.
 */
#include "app/boot/application_view.h"

#include "app/chains/proxy_chain_wiring.h"

#include "account/config/remote_board_config.h"
#include "account/providers/session_holders.h"
#include "account/services/account_api_fallback.h"
#include "account/services/api_fallback_injector.h"
#include "account/services/board_sdk_provider.h"
#include "account/session/board_user_auth_provider.h"
#include "app/boot/account_logger_binding.h"
#include "app/boot/app_main.h"
#include "app/boot/auto_update_check.h"
#include "app/boot/hot_key_wiring.h"
#include "app/boot/navigation.h"
#include "app/boot/panel_hooks.h"
#include "app/boot/payment_hooks.h"
#include "app/boot/port_setting_offer.h"
#include "app/boot/session_hooks.h"
#include "app/boot/subscription_guard_wiring.h"
#include "app/boot/subscription_wiring.h"
#include "app/boot/tray_actions.h"
#include "app/boot/update_wiring.h"
#include "app/connect/vpn_lifecycle.h"
#include "app/connectivity/connectivity_reaction.h"
#include "app/connectivity/remote_config_watch.h"
#include "app/controller/app_controller.h"
#include "app/controller/background_tasks.h"
#include "app/controller/traffic_stats.h"
#include "app/import/import_services.h"
#include "app/import/profile_import_wiring.h"
#include "app/nodes/node_line_wiring.h"
#include "boardsdk/direct_reachability.h"
#include "common/async/detached_task.h"
#include "common/boot_diagnostics.h"
#include "common/heap_trim.h"
#include "common/http_environment.h"
#include "common/log/common_print.h"
#include "common/log/file_log_sink.h"
#include "common/picker.h"
#include "common/storage/key_value_store.h"
#include "common/utils.h"
#include "core/facade/mihomo_core.h"
#include "core/helper/helper_client.h"
#include "core/plugins/power_events.h"
#include "desktop/auto_launch.h"
#include "desktop/connectivity_manager.h"
#include "desktop/detection_state.h"
#include "desktop/device_label.h"
#include "desktop/dial_failure_watch.h"
#include "desktop/gsettings_proxy.h"
#include "desktop/helper_installer.h"
#include "desktop/hot_key_service.h"
#include "desktop/ipv6_probe.h"
#include "desktop/network_environment_hooks.h"
#include "desktop/proxy_manager.h"
#include "desktop/system.h"
#include "desktop/system_back_block.h"
#include "desktop/tray.h"
#include "desktop/tray_manager.h"
#include "desktop/window.h"
#include "desktop/window_chrome.h"
#include "desktop/window_manager.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/application_hooks.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/state_selectors.h"
#include "state/managers/app_state_manager.h"
#include "state/managers/clash_manager.h"
#include "state/preferences.h"
#include "subscription/node_change_watcher.h"
#include "ui/dialog_service.h"
#include "ui/kit_state_binding.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "ui/theme.h"
#include "ui/theme_manager.h"
#include "views/chains/proxy_chain_page.h"
#include "views/home/account_home_page.h"
#include "views/home/auto_latency_wiring.h"
#include "views/proxies/proxies_route.h"
#include "views/signin/sign_in_pages.h"
#include "views/tools/tool_pages.h"
#include "views/tools/tools_pages.h"
#include "widgets/sheet_service.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>

namespace kestivo {

namespace {

// Gives the slot itself by reference, so that the constructor and destructor can assign through
// it. It is filled on the constructor's last line and therefore reads null while a view is being
// built.
ApplicationView*& currentView()
{
    static ApplicationView* view = nullptr;
    return view;
}

// An empty maker stands for the real desktop. The slot is read while a view is being constructed,
// so a maker set later has no effect on that view.
ApplicationView::TrayBackendMaker& trayBackendMaker()
{
    static ApplicationView::TrayBackendMaker maker;
    return maker;
}

/// The desktop's notification area; none when it has none.
std::unique_ptr<TrayBackend> makeTrayBackend()
{
    // A maker's answer is taken as it is, without asking the desktop. If it returns null, the view
    // runs without a tray icon.
    if (const auto& maker = trayBackendMaker())
        return maker();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<QtTrayBackend>();
}

/// The window container's calls into the shell.
class ViewWindowShell : public WindowShell {
public:
    // Keeps plain references, so the holders and the controller must outlive the shell.
    ViewWindowShell(HolderContainer& holders, AppController& controller)
        : m_holders(holders)
        , m_controller(controller)
    { }
    void updateWindowProps(const std::function<WindowProps(const WindowProps&)>& change) override
    {
        m_holders.get(windowSettingProvider).updateState(change);
    }
    void savePreferencesDebounce() override { m_controller.savePreferencesDebounce(); }
    void handleBackOrExit() override
    {
        // Without a tray there is no way back to a hidden window.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            detachTask(m_controller.handleBackOrExit());
        else
            handleExit();
    }
    void handleExit() override
    {
        // The controller's exit service may be unset; the program is then ended through
        // shutdownApplication, so that a request to exit does not go unanswered.
        if (const auto& exit = m_controller.services().handleExit)
            detachTask(exit());
        else
            detachTask(shutdownApplication());
    }

private:
    HolderContainer& m_holders;
    AppController& m_controller;
};

/// The controller's neighbours; the three given are the view's own.
ControllerServices controllerServices(Required<void(const QString&)> offerMixedPortChange,
                                      Required<std::optional<QString>()> subscribeUrl,
                                      Required<QCoro::Task<bool>(QString, bool)> importSubscription)
{
    // The three functions passed in need the view's members. The lambdas written here capture
    // nothing and reach process-wide services, so they do not depend on how long the view lives.
    return ControllerServices {
        .showNotifier
        = [](const QString& text, ToastKind kind, bool passive) { DialogService::showNotifier(text, kind, passive); },
        .showMessage = [](QString title, QString message, std::optional<QString> confirmText,
                          bool cancelable) -> QCoro::Task<std::optional<bool>> {
            auto answer = co_await DialogService::instance()->showMessage(title, message, confirmText, cancelable);
            co_return answer;
        },
        // Shown until agreed once; only its buttons answer: Exit leaves the
        // application, Agree goes on.
        .showDisclaimer = []() -> QCoro::Task<bool> {
            const auto& l10n = appLocalizations();
            // Texts named before the await: g++ 12 frees temporaries inside an
            // awaited call twice.
            QString title = l10n.text(QStringLiteral("disclaimer"));
            QString text = l10n.text(QStringLiteral("disclaimerDesc"));
            QString agree = l10n.text(QStringLiteral("agree"));
            QString exit = l10n.text(QStringLiteral("exit"));
            const DialogOptions options { .dismissible = false, .outlivesPage = true };
            auto asking = DialogService::instance()->showChoice(std::move(title), std::move(text), std::move(agree),
                                                                std::move(exit), options);
            const auto answer = co_await std::move(asking);
            // A dialog that ends without an answer counts as not agreed.
            co_return answer.value_or(false);
        },
        .offerMixedPortChange = std::move(offerMixedPortChange),
        .gate = subscriptionConnectGate(),
        .subscribeUrl = std::move(subscribeUrl),
        .importSubscription = std::move(importSubscription),
        .showWindow = []() -> QCoro::Task<> { co_await window().show(); },
        .hideWindow = []() -> QCoro::Task<> { co_await window().hide(); },
        .updateAutoLaunch = [](bool enabled) -> QCoro::Task<> {
            autoLaunch().updateStatus(enabled);
            co_return;
        },
        .registerIpv6AutoEnable
        = [](std::function<QCoro::Task<>()> hook) { ipv6AutoEnable().setHook(std::move(hook)); },
        .bootDiagnosticsError =
            [](const QString& tag, const QString& error, const QString& stack) {
                // The controller hands over an empty string when it has no stack; the diagnostics
                // are told so with nullopt rather than given an empty text.
                BootDiagnostics::error(tag, error, stack.isEmpty() ? std::nullopt : std::optional<QString>(stack));
            },
    };
}

// The node line is passed as a shared pointer because the proxies page and the session's hooks use
// the same object as the pipeline.
PipelineServices pipelineServices(std::shared_ptr<NodeLineSource> nodeLine)
{
    return {
        .network = NetworkEnvironment::processWide().pipelineNetwork(),
        .boardConfig = std::make_shared<account::RemoteBoardConfig>(),
        .nodeLine = std::move(nodeLine),
        .apiFallback = std::make_shared<account::AccountApiFallback>(),
    };
}

} // namespace

// The guardian is merely passed on to the controller and may be null. Many lambdas below are
// handed over before the parts they use exist; they look the member up when called, so the order
// of construction matters for when they may run, not for when they are made.
ApplicationView::ApplicationView(QObject* parent, ConnectionGuardian* guardian)
    : QObject(parent)
{
    GlobalState& global = globalState();
    m_holders = std::make_unique<HolderContainer>(global);
    // The interface language follows its setting at once. This is the first
    // watcher of the configuration, so the texts are reloaded before the
    // pages, the tray and every later watcher of the same change read them.
    m_watches.push_back(
        reactive::watch(m_holders->get(appConfigProvider).node(), [](const Config& before, const Config& next) {
            // The watch sees changes to the whole configuration. One that leaves the locale alone,
            // such as a new mixed port, compares equal here and reloads nothing.
            if (before.appSetting.locale != next.appSetting.locale)
                Localization::instance().applyLanguageSetting(next.appSetting.locale);
        }));
    // The node line is shared and can outlast the view, so it gets a guarded pointer. The
    // controller is looked up at each call: it is null until it is made further down, and null
    // again once the view is gone.
    QPointer<ApplicationView> self(this);
    m_nodeLine = makeNodeLine(preferences(), [self] { return self ? self->m_controller.get() : nullptr; });
    m_pipeline = std::make_unique<ClashSetupPipeline>(pipelineServices(m_nodeLine));

    // These functions read the global state whenever they are asked, so requests see the present
    // port, connection and User-Agent, and the installed environment holds nothing of the view.
    HttpEnvironment environment;
    environment.isConnected = [] { return globalState().appState().runTime.has_value(); };
    environment.mixedPort = [] { return globalState().config().patchClashConfig.mixedPort; };
    environment.userAgent = [] { return globalState().ua(); };
    HttpEnvironment::install(std::move(environment));

    // Remembered from before anything here can change the setting; afterFirstFrame decides by this
    // value whether to open the logs.
    m_logCaptureAtStart = global.config().appSetting.logCapture;
    AccountLoggerBinding::install(m_logCaptureAtStart, global.config().patchClashConfig.logLevel);

    // The desktop's proxy follows the connection; one apply or release at a
    // time, and only a proxy still marked ours is ever turned off.
    m_proxyPlatform = std::make_unique<GsettingsProxy>();
    // The manager holds a plain pointer to the platform object, and the controller's desktop
    // services get the same one below. The view owns it for both.
    m_proxyManager = std::make_unique<ProxyManager>(
        ProxyManager::Services { m_proxyPlatform.get(),
                                 WindowsSysProxyMarker(),
                                 [](const QString& text) { DialogService::showNotifier(text, ToastKind::error); },
                                 {},
                                 nullptr });
    m_helperInstaller = std::make_unique<HelperInstaller>(helperClient());

    // A connect that another program on the mixed port stopped leads to the
    // port setting.
    auto offerMixedPortChange = [this](const QString& message) {
        // The controller receives this function before it and the router exist. A call that comes
        // before both are there offers nothing.
        if (m_controller && m_router)
            detachTask(offerPortSetting(message, toolsServicesFor(*m_controller, *m_holders, *m_router)));
    };
    auto subscribeUrl = [this]() -> std::optional<QString> {
        const auto& subscription = m_holders->get(account::subscriptionInfoProvider).state();
        // No subscription and a subscription with an empty address are the same to the controller:
        // there is nothing to import from.
        if (!subscription || subscription->subscribeUrl.isEmpty())
            return std::nullopt;
        return subscription->subscribeUrl;
    };
    auto importSubscription = [this](QString url, bool forceRefresh) {
        // m_imports is made further down in this constructor, so the controller may call this only
        // after that point.
        return m_imports->notifier().importSubscription(url, forceRefresh);
    };
    // The dependencies are gathered in two steps, the references here and the desktop fields
    // below. They must be complete before the move into the controller, which ends the use of this
    // object.
    AppControllerDeps deps(*m_holders, global, mihomoCore(), *m_pipeline, VpnLifecycleService::instance(),
                           TrafficStats::instance(), preferences(),
                           controllerServices(offerMixedPortChange, subscribeUrl, importSubscription));
    // The exit path releases the proxy, stops the core (also one the helper
    // service runs) and then closes the window, which ends the process.
    deps.desktop.proxyManager = m_proxyManager.get();
    deps.desktop.proxy = m_proxyPlatform.get();
    deps.desktop.helper = &helperClient();
    deps.desktop.installer = m_helperInstaller.get();
    deps.desktop.guardian = guardian;
    deps.desktop.closeWindow = []() -> QCoro::Task<> { co_await window().close(); };
    deps.desktop.bootTempDir = BootDiagnostics::logDirectory();
    deps.desktop.isWindowVisible
        = []() -> QCoro::Task<std::optional<bool>> { co_return co_await window().isVisible(); };
    // The tray is made long after the controller, and not at all on a desktop without a
    // notification area, so its presence is checked at each call.
    deps.desktop.updateTray = [this](const TrayState& state) {
        if (m_tray)
            m_tray->update(state);
    };
    deps.desktop.saveFile = [](QString fileName, QByteArray bytes) -> QCoro::Task<std::optional<QString>> {
        co_return co_await picker().saveFile(fileName, bytes);
    };
    // The kinds of the interfaces that are up, as the connectivity watch reads them.
    deps.desktop.networkTypes = []() -> QCoro::Task<QStringList> {
        QStringList types;
        for (const ConnectivityKind kind : connectivityKindsFromSysfs()) {
            // The kind none is left out, so a machine with no interface up gives an empty list and
            // not a list with one entry.
            if (kind != ConnectivityKind::none)
                types.append(enumName(kind));
        }
        co_return types;
    };
    m_controller = std::make_unique<AppController>(std::move(deps));
    // The global state gets a plain pointer while the view keeps the ownership; the destructor
    // sets it back to null before the controller goes.
    global.setAppController(m_controller.get());
    ApplicationHooks& hooks = applicationHooks();
    // set gives back a registration, and keeping it in m_hooks ties the hook to the view. A
    // registration that is dropped instead would not be withdrawn at the right moment, before the
    // controller is destroyed.
    m_hooks.push_back(hooks.reverifyCoreAfterWake.set([this] { detachTask(m_controller->reverifyCoreAfterWake()); }));
    // One automatic latency test for the whole window: the home and the
    // proxies page share its memory of what was measured.
    m_latency = std::make_unique<AutoLatencyService>(autoLatencyDeps(*m_controller));
    // Two memories have to go together: the controller's delays and the latency service's record
    // of what was measured. If just the first were cleared, the automatic test could still take
    // nodes as measured on the old network.
    m_hooks.push_back(hooks.clearDelayCacheForNetworkChange.set([this] {
        m_controller->clearDelayCacheForNetworkChange();
        m_latency->clearCacheOnNetworkChange();
    }));
    m_hooks.push_back(hooks.updateLocalIp.set([this] { detachTask(m_controller->updateLocalIp()); }));
    m_hooks.push_back(hooks.initLink.set([this] { m_controller->profileImports().initLink(); }));
    m_updates = makeUpdateCheckPort(*m_controller);
    // The check holds a reference to the port, so m_updates is made first and has to stay as long
    // as the check does.
    m_autoUpdateCheck = std::make_unique<AutoUpdateCheck>(
        AutoUpdateCheck::Deps { .store = KeyValueStore::shared(), .port = *m_updates });
    // The background tasks, the remote configuration watch and the end of start-up all ask for an
    // update check through this hook, and so share one AutoUpdateCheck.
    m_hooks.push_back(hooks.checkForUpdates.set([this] { m_autoUpdateCheck->check(); }));

    // Routes: signed-out starts at "/login", a stored token at "/".
    m_router = std::make_unique<Router>(nullptr);
    Router::setCurrent(m_router.get());
    registerSignInPages(*m_router, *m_holders);
    m_kitBinding = std::make_unique<KitStateBinding>(*m_holders, *m_router, *Theme::instance());
    installPages({ *m_router, *m_controller, *m_holders });
    setNavigationItemsSource(&Navigation::getItems);
    // The undo is written out here and kept among the hooks, so that clearing m_hooks also removes
    // the navigation source.
    m_hooks.push_back(HookRegistration::undoing([] { setNavigationItemsSource({}); }));
    // A plain pointer for the lambdas and pages below. m_latency owns the service and is not
    // replaced in this code, so the copies stay valid while the view has its parts.
    AutoLatencyService* latency = m_latency.get();
    registerProxiesPage(
        *m_router, *m_controller,
        [latency](Group group) { return latency->testCurrentGroupNodes(false, std::move(group)); }, m_nodeLine);
    registerToolPages({ *m_router, *m_holders, *m_controller });
    registerProxyChainPage(*m_router);
    // These installers return several registrations at once. They are moved into the one list that
    // the destructor clears, so that none of them outlasts the view's parts.
    for (HookRegistration& hook : installSessionHooks(*m_holders, initialTokenFound()))
        m_hooks.push_back(std::move(hook));
    for (HookRegistration& hook : installPaymentServices(*m_holders))
        m_hooks.push_back(std::move(hook));
    for (HookRegistration& hook : installPanelHooks())
        m_hooks.push_back(std::move(hook));
    m_subscriptions
        = std::make_unique<SubscriptionWiring>(*m_controller, *m_holders, *m_router, KeyValueStore::shared());
    // Comes after m_subscriptions, whose import side it takes. From here on the importSubscription
    // function given to the controller has something to call.
    m_imports = std::make_unique<ProfileImportWiring>(importServicesFor(*m_controller), m_subscriptions->importSide(),
                                                      m_holders->get(account::boardUserAuthProvider), *m_holders);
    registerAccountHomePage(*m_router, *m_holders, *m_controller,
                            { &m_imports->notifier(), latency, m_nodeLine.get() });
    // The sign-in provider's services are slots that the view fills from several sides: the
    // controller, the chains, the latency memory, the subscriptions and the node lines. Their
    // registrations join m_hooks, so the slots are given up together.
    account::SessionServices& session = m_holders->get(account::boardUserAuthProvider).services();
    for (HookRegistration& hook : serveSessionFromController(session, *m_controller))
        m_hooks.push_back(std::move(hook));
    // The user's nodes and chains load now; the sign-out clears the chains'
    // entries and exits.
    m_chains = std::make_unique<ProxyChainNotifier>(proxyChainPortFor(*m_controller));
    ProxyChainNotifier::setCurrent(m_chains.get());
    for (reactive::Subscription& watch : chainsFollowGroups(*m_controller, *m_chains))
        m_watches.push_back(std::move(watch));
    m_hooks.push_back(
        session.clearChainSelection.set([chains = m_chains.get()] { return chains->clearSelectionOnLogout(); }));
    m_hooks.push_back(session.clearLatencyCache.set([latency] { latency->clearCacheOnLogout(); }));
    for (HookRegistration& hook : m_subscriptions->fillSession(session))
        m_hooks.push_back(std::move(hook));
    for (HookRegistration& hook : reconcileNodeLinesFromPanel(m_nodeLine, session))
        m_hooks.push_back(std::move(hook));
    m_watches.push_back(routeFollowsSession(*m_holders, *m_router));
    m_watches.push_back(paymentWaitEndsWithSession(*m_holders));
    // Leaving a page closes what it opened over itself: its dialogs first
    // (one may stand over a sheet of the same page), then its sheets.
    connect(m_router.get(), &Router::leavingPage, this, [] {
        DialogService::instance()->closePageDialogs();
        SheetService::instance()->closeAll();
    });
    // A page in a search or a selection blocks the system back and the
    // window's close until it ends.
    AppController* controller = m_controller.get();
    // The pair holds a plain controller pointer in a process-wide place. The undo registered right
    // after it empties that place before the controller is destroyed.
    SystemBackBlock::setControl(
        { [controller] { controller->backBlock(); }, [controller] { controller->unBackBlock(); } });
    m_hooks.push_back(HookRegistration::undoing([] { SystemBackBlock::setControl({}); }));
    m_watches.push_back(reactive::watch(
        m_holders->get(backBlockProvider).node(),
        [this](const bool&, const bool& blocked) { m_router->setBackBlocked(blocked); }, true));
    m_watches.push_back(reactive::watch(m_holders->get(appSettingProvider).node(),
                                        [](const AppSettingProps& before, const AppSettingProps& next) {
                                            // The log level lives in another part of the
                                            // configuration than the settings watched here, so it
                                            // is read from the global state at the moment capture
                                            // is switched.
                                            if (before.logCapture != next.logCapture)
                                                AccountLoggerBinding::onCaptureChanged(
                                                    next.logCapture, globalState().config().patchClashConfig.logLevel);
                                        }));
    m_watches.push_back(reactive::watch(m_holders->get(patchClashConfigProvider).node(),
                                        [](const ClashConfig& before, const ClashConfig& next) {
                                            if (before.logLevel != next.logLevel)
                                                AccountLoggerBinding::onLevelChanged(next.logLevel);
                                        }));

    m_themeManager
        = std::make_unique<ThemeManager>([this](const ViewSize& size) { m_controller->updateViewSize(size); });
    ThemeManager::setCurrent(m_themeManager.get());
    // The first build takes the stored text scale, and the watch that follows carries later
    // changes into the manager.
    m_themeManager->rebuild(global.config().themeProps.textScale);
    m_watches.push_back(
        reactive::watch(m_holders->get(themeSettingProvider).node(), [this](const ThemeProps&, const ThemeProps& next) {
            // Nothing is compared here: a change to another theme setting rebuilds too, even with
            // the same text scale.
            m_themeManager->rebuild(next.textScale);
        }));

    // The manager has to know its starting state before the watch below can deliver a proxy state
    // to it.
    m_proxyManager->initState();
    m_watches.push_back(reactive::watch(
        m_holders->use(proxyStateProvider),
        [this](const ProxyState&, const ProxyState& next) { m_proxyManager->deliver(next); }, true));

    m_trayController = std::make_unique<TrayActions>(*m_controller);
    // A desktop without a notification area gets no icon (and the window's
    // close button then ends the program).
    if (auto backend = makeTrayBackend())
        m_tray = std::make_unique<Tray>(std::move(backend), Tray::coreServices(mihomoCore(), *m_trayController));
    // The manager does not touch m_tray. It asks the controller's updateTray service, which may be
    // unset; the icon itself is changed in the updateTray function given to the controller above.
    m_trayManager = std::make_unique<TrayManager>([this] {
        if (const auto& update = m_controller->services().updateTray)
            detachTask(update());
    });
    m_watches.push_back(reactive::watch(
        m_holders->use(trayStateProvider),
        [this](const TrayState&, const TrayState& next) { m_trayManager->deliver(next); }, true));

    // Made without a window, which may never come in a test; attachWindow hands it over later.
    m_hotKeys = std::make_unique<HotKeyWiring>(*m_controller, *m_holders, createHotKeyService());

    // The shell comes before the window manager, which takes a reference to it, and before the
    // chrome, whose callback calls into it.
    m_windowShell = std::make_unique<ViewWindowShell>(*m_holders, *m_controller);
    m_windowManager = std::make_unique<WindowManager>(window(), *m_windowShell);
    // The autostart entry follows its switch (the tools page, the tray) while
    // the program runs; the controller's start reconciles it once besides.
    m_watches.push_back(
        reactive::watch(reactive::select(m_holders->get(appSettingProvider).node(),
                                         [](const AppSettingProps& setting) { return setting.autoLaunch; }),
                        [this](bool, bool enabled) { m_windowManager->onAutoLaunchChanged(enabled); }));
    // The chrome leaves the choice to the shell: hide or leave as the controller decides when
    // there is a notification area, and end the program when there is none.
    m_chrome = std::make_unique<WindowChrome>(window(), [this] { m_windowShell->handleBackOrExit(); });

    // The tray's speed line shows the newest sample of the list the home's
    // speed figures read.
    auto updateTraffic = [this](std::optional<Traffic> sample) {
        // Samples arrive whether or not the desktop has an icon to show them.
        if (m_tray)
            m_tray->updateTraffic(sample);
    };
    m_appStateManager = std::make_unique<AppStateManager>(
        *m_holders, global, AppStateManager::defaultServices(updateTraffic, exitAddressCheckStarter(detectionState())));
    m_appStateManager->attachToApplication();

    // Nodes failing in bulk may mean the subscription changed under us.
    auto nodesFailing
        = [](const QString& reason) { detachTask(subscription::nodeChangeWatcher().onNodesFailing(reason)); };
    m_clashManager = std::make_unique<ClashManager>(
        *m_holders, global, ClashManager::defaultServices(dialFailureFeed(dialFailureWatch()), nodesFailing));

    // The three actions go by position: read the local address, clear what belongs to the old
    // network, then refresh the addresses shown. When each one runs is up to the reaction, which
    // gets the interface kinds from the connectivity manager below.
    m_connectivityReaction = std::make_unique<ConnectivityReaction>(ConnectivityReaction::Actions {
        []() -> QCoro::Task<std::optional<QString>> {
            // An empty text means that no address was found. As nullopt it cannot be mistaken for
            // an address that differs from the last one.
            const QString ip = co_await utils().getLocalIpAddress();
            co_return ip.isEmpty() ? std::nullopt : std::optional<QString>(ip);
        },
        []() -> QCoro::Task<> {
            boardsdk::DirectReachability::reset();
            // The steps are awaited one after another. The DNS cache is emptied before the
            // connections are closed, so that connections opened in their place do not start from
            // old answers. A false result from either is just logged and does not stop the rest.
            const bool dns = co_await mihomoCore().flushDnsCache();
            co_await mihomoCore().reapplyIpv6();
            const bool closed = co_await mihomoCore().closeConnections();
            commonPrint().log(QStringLiteral("[netchange] 清理: dns=%1 conn=%2")
                                  .arg(dns ? QStringLiteral("true") : QStringLiteral("false"),
                                       closed ? QStringLiteral("true") : QStringLiteral("false")));
            // Goes through the hook although this view set it. This task can end late, after the
            // view has withdrawn its hooks, and then finds nothing to call.
            if (const auto& clear = applicationHooks().clearDelayCacheForNetworkChange)
                clear();
        },
        [this] {
            if (const auto& update = applicationHooks().updateLocalIp)
                update();
            m_controller->addCheckIpNumDebounce();
        } });
    m_connectivitySource = std::make_unique<SystemConnectivitySource>();
    // The callback uses the view and its reaction, which is why the destructor resets this manager
    // while both are still there.
    m_connectivityManager
        = std::make_unique<ConnectivityManager>(*m_connectivitySource, [this](const QList<ConnectivityKind>& kinds) {
              detachTask(m_connectivityReaction->handle(kinds));
          });

    m_background = std::make_unique<BackgroundTasks>(BackgroundTasks::Services {
        .signedIn =
            [] {
                // An unset hook counts as signed out, so the tasks get false rather than a call on
                // an empty function.
                const auto& signedIn = applicationHooks().isSignedIn;
                return signedIn && signedIn();
            },
        .connected = [] { return VpnLifecycleService::instance().startTime().has_value(); },
        .checkForUpdates =
            [] {
                if (const auto& check = applicationHooks().checkForUpdates)
                    check();
            },
        .refreshNoticesIfStale =
            [] {
                if (const auto& refresh = applicationHooks().refreshNoticesIfStale)
                    refresh();
            },
        .autoUpdateProfiles = [this]() -> QCoro::Task<> {
            // With no such service set, the task ends at once and has updated nothing.
            if (const auto& update = m_controller->services().autoUpdateProfiles)
                co_await update();
        },
        .updateGeoDatabases = []() -> QCoro::Task<std::optional<QString>> {
            auto failure = co_await mihomoCore().updateGeoDatabases();
            co_return failure;
        },
    });
    // Started once the controller, the update check and the hooks its services call have been set
    // up.
    m_background->start();

    // What the watch sets off is an update check and a look at the fallback node. The destructor
    // resets it early because the second action uses the view.
    m_remoteConfigWatch = std::make_unique<RemoteConfigWatch>(
        RemoteConfigWatch::Actions { nullptr,
                                     [] {
                                         if (const auto& check = applicationHooks().checkForUpdates)
                                             check();
                                     },
                                     [this] { checkFallbackNode(); } });
    m_remoteConfigWatch->listenToRemoteConfig();

    // The panel's User-Agent carries the device group; it is built once here
    // for the application's User-Agent of this moment.
    detachTask([](std::function<QCoro::Task<QString>()> source, QString base) -> QCoro::Task<> {
        // source and base are parameters and not captures on purpose. A coroutine keeps its
        // parameters in its own frame, while captures belong to the temporary lambda, which is
        // gone once this statement ends.
        const QString panelUa = co_await source();
        // Swaps just the User-Agent that was in force at start-up. With base "A" and panel text
        // "P", a request with "A" is sent as "P", while one with a later "B" stays "B".
        account::BoardSdkProvider::instance().setPanelUserAgent(
            [panelUa, base](const QString& appUa) { return appUa == base ? panelUa : appUa; });
    }(panelUserAgentSource(global, deviceLabel()), global.ua()));

    if (const auto& warmUp = applicationHooks().warmUpPanel) {
        detachTask([](std::function<QCoro::Task<>()> run) -> QCoro::Task<> {
            // The warm-up is a help and not a condition: an exception from it ends in the log and
            // start-up goes on. The function is passed as a parameter for the same reason as
            // above.
            try {
                co_await run();
            } catch (const std::exception& e) {
                commonPrint().log(QStringLiteral("[Application] 预热初始化失败: ") + QString::fromUtf8(e.what()));
            }
        }(warmUp.function()));
    }
    // Set last, so that current() and the QML factory hand out a view whose parts have been made.
    currentView() = this;
}

// Called by the remote configuration watch, and acts by the state of the core. Without a profile
// it makes sure that the bootstrap core is there. With a profile but no connection it does
// nothing. When connected, it compares the present fallback node with the one last applied and
// applies the profile again if they call for it.
void ApplicationView::checkFallbackNode()
{
    const GlobalState& global = globalState();
    if (!global.config().currentProfileId) {
        detachTask(m_controller->ensureBootstrapCore());
        return;
    }
    // No run time means not connected, the same test the HTTP environment uses, so there is no
    // running configuration to renew.
    if (!global.appState().runTime)
        return;
    const auto node = m_pipeline->currentApiFallbackNodeYaml();
    // A missing node does not lead to a new configuration: the running one keeps the node it has.
    // The order of the arguments matters, the last applied first and the present one second.
    if (node
        && account::ApiFallbackInjector::needsRegenerate(m_pipeline->lastAppliedApiFallbackNodeYaml(), node)) {
        commonPrint().log(QStringLiteral("[api_fallback] OSS 内置代理配置有变,重新生成内核配置"));
        m_controller->applyProfileDebounce(true);
    }
}

// Silences the callers before the parts go: first the watches, then the hooks, then the three
// parts that act on their own, and at last the process-wide pointers. The remaining members are
// destroyed after this body.
ApplicationView::~ApplicationView()
{
    // The slot is emptied just when it still points here, so a view made since then stays current.
    if (currentView() == this)
        currentView() = nullptr;
    m_watches.clear();
    // Nothing calls into the view's parts once it starts going.
    m_hooks.clear();
    // These three hold functions that use the view or its controller. They are stopped here, while
    // the controller is still alive, and not left to the order of the members.
    m_remoteConfigWatch.reset();
    m_background.reset();
    m_connectivityManager.reset();
    // Compared first, as with the view itself: a theme manager or router that another view has
    // made current is left alone.
    if (ThemeManager::current() == m_themeManager.get())
        ThemeManager::setCurrent(nullptr);
    if (Router::current() == m_router.get())
        Router::setCurrent(nullptr);
    globalState().setAppController(nullptr);
}

// Null before a view is fully built and again from the start of its destruction, so callers must
// check.
ApplicationView* ApplicationView::current()
{
    return currentView();
}

// Must be called before the view is constructed. An empty maker brings back the desktop's own
// notification area.
void ApplicationView::setTrayBackendMaker(TrayBackendMaker maker)
{
    trayBackendMaker() = std::move(maker);
}

// The factory through which QML gets the view. It makes nothing and returns the one that C++
// built, or null when there is none yet.
ApplicationView* ApplicationView::create(QQmlEngine*, QJSEngine*)
{
    ApplicationView* view = currentView();
    // Without this the QML engine would take the object as its own and delete it, although C++
    // already owns it.
    if (view)
        QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    return view;
}

void ApplicationView::attachWindow(QQuickWindow* quickWindow)
{
    // Takes effect once: a second window is ignored. With a null window the router is not started
    // and the second half of start-up does not run.
    if (!quickWindow || m_window)
        return;
    m_window = quickWindow;
    m_hotKeys->attachWindow(quickWindow);
    // A stored sign-in opens on the home page, none on the sign-in page. The
    // route host is created when the gate turns ready, right after this; the
    // first route waits for it.
    m_router->setSignedIn(initialTokenFound());
    // The view is the context of the queued call, so Qt drops the call if the view is destroyed
    // before the event loop gets to it.
    QMetaObject::invokeMethod(
        this, [this] { m_router->start(); }, Qt::QueuedConnection);
    // Start-up shows the window before the view is made, unless it starts
    // hidden at login: then no frame comes until the user opens it, and what
    // waits for the first one starts at once.
    if (quickWindow->isVisible())
        connect(
            quickWindow, &QQuickWindow::frameSwapped, this, [this] { detachTask(afterFirstFrame()); },
            Qt::SingleShotConnection);
    else
        QMetaObject::invokeMethod(
            this, [this] { detachTask(afterFirstFrame()); }, Qt::QueuedConnection);
}

// The second half of start-up, run as a detached task. It waits for the log file, starts the quick
// sign-in check beside the rest, waits for the controller's start, and then takes up links, opens
// the logs if needed and asks for updates.
QCoro::Task<> ApplicationView::afterFirstFrame()
{
    if (m_started)
        co_return;
    // Set before the first wait, so that another call arriving while this one is suspended returns
    // at once.
    m_started = true;
    // Compiling and laying out the first page leaves much freed memory.
    heapTrim().request();
    // Nothing keeps the view alive while this coroutine is suspended. The pointer turns null when
    // it goes, and it is checked after the waits before a member is used.
    QPointer<ApplicationView> self(this);
    // Captures nothing and looks the hook up on waking, so the handler may outlast the view. It is
    // set before the watch on sleep begins, so a wake-up finds it in place.
    powerEvents().onResume = [] {
        if (const auto& reverify = applicationHooks().reverifyCoreAfterWake)
            reverify();
    };

    powerEvents().watchSystemSleep();
    // The log file is made ready before the sign-in check and the controller's start write their
    // lines.
    co_await FileLogSink::instance().init();
    if (const auto& quickAuth = applicationHooks().quickAuth) {
        // Not awaited: a slow answer to the sign-in check does not hold back the controller, and
        // an exception from it is logged and goes no further.
        detachTask([](std::function<QCoro::Task<>()> run) -> QCoro::Task<> {
            commonPrint().log(QStringLiteral("[Application] 开始快速认证检查..."));
            try {
                co_await run();
                commonPrint().log(QStringLiteral("[Application] 快速认证检查完成"));
            } catch (const std::exception& e) {
                commonPrint().log(QStringLiteral("[Application] 快速认证检查失败: ") + QString::fromUtf8(e.what()));
            }
        }(quickAuth.function()));
    }
    // Answers for the wait on the log file. The sign-in check above needs no member of the view,
    // but the controller does belong to it.
    if (!self)
        co_return;
    co_await m_controller->init();
    if (!self)
        co_return;
    // Comes after the controller's start because the hook leads into the controller's profile
    // imports.
    if (const auto& initLink = applicationHooks().initLink)
        initLink();
    // If the program was started with log capture on, the logs are opened too. The remembered
    // value counts, so switching capture on during start-up changes nothing here. The update goes
    // through the holder, so that the watches of the settings see it.
    if (m_logCaptureAtStart && !globalState().config().appSetting.openLogs) {
        m_holders->get(appSettingProvider).updateState([](const AppSettingProps& setting) {
            AppSettingProps next = setting;
            next.openLogs = true;
            return next;
        });
    }
    if (const auto& check = applicationHooks().checkForUpdates)
        check();
}

} // namespace kestivo
