#pragma once

// The running client's root: the managers that tie it to the desktop and the
// core (window, tray, system proxy, application state, core events,
// connectivity), the single application controller, the router and the
// interface state binding, and the work that starts after the first frame.
// Made once, when the start-up gate is ready.

#include "common/late_hook.h"
#include "common/reactive.h"
#include "desktop/window_chrome.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

namespace kestivo {

class AppController;
class ConnectionGuardian;
class AppStateManager;
class AutoLatencyService;
class AutoUpdateCheck;
class UpdateCheckPort;
class BackgroundTasks;
class ClashManager;
class ClashSetupPipeline;
class ConnectivityManager;
class ConnectivityReaction;
class ConnectivitySource;
class GsettingsProxy;
class HelperInstaller;
class HolderContainer;
class HotKeyWiring;
class KitStateBinding;
class NodeLineNotifier;
class ProfileImportWiring;
class ProxyChainNotifier;
class ProxyManager;
class RemoteConfigWatch;
class Router;
class SubscriptionWiring;
class ThemeManager;
class Tray;
class TrayBackend;
class TrayController;
class TrayManager;
class WindowManager;
class WindowShell;

class ApplicationView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppView)
    QML_SINGLETON
    Q_PROPERTY(kestivo::WindowChrome* chrome READ chrome CONSTANT FINAL)

public:
    // Not default-constructible: QML must take the one the gate made through
    // create(), not make a second one.
    /// guardian: armed at each connect (ControllerDesktop::guardian); it
    /// outlives the view.
    explicit ApplicationView(QObject* parent, ConnectionGuardian* guardian = nullptr);
    ~ApplicationView() override;

    /// The view QML sees; set when the gate makes it.
    static ApplicationView* current();
    static ApplicationView* create(QQmlEngine*, QJSEngine*);

    /// Makes the tray's icon in the notification area; none: no tray. Unset,
    /// the desktop's own area when it has one. Read when a view is made, so a
    /// test without a notification area can hand in its own.
    using TrayBackendMaker = std::function<std::unique_ptr<TrayBackend>()>;
    static void setTrayBackendMaker(TrayBackendMaker maker);

    /// The root window is on screen: hooks the managers to it and starts the
    /// controller after its first frame.
    void attachWindow(QQuickWindow* window);

    WindowChrome* chrome() const { return m_chrome.get(); }
    AppController& controller() const { return *m_controller; }
    HolderContainer& holders() const { return *m_holders; }
    Router& router() const { return *m_router; }
    /// None on a desktop without a notification area.
    Tray* tray() const { return m_tray.get(); }

    /// The work after the first frame: wake handler, log file, quick sign-in
    /// check, the controller's start, deep links, log switch, update check.
    QCoro::Task<> afterFirstFrame();

private:
    /// The remote configuration's fallback node changed: the pre-login core
    /// follows it, a connected core is set up again.
    void checkFallbackNode();

    std::unique_ptr<HolderContainer> m_holders;
    // The pipeline's node-line source.
    std::shared_ptr<NodeLineNotifier> m_nodeLine;
    std::unique_ptr<ClashSetupPipeline> m_pipeline;
    // Before the controller, which keeps pointers to them (its exit path
    // uses them).
    std::unique_ptr<GsettingsProxy> m_proxyPlatform;
    std::unique_ptr<ProxyManager> m_proxyManager;
    std::unique_ptr<HelperInstaller> m_helperInstaller;
    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<AutoLatencyService> m_latency;
    // The user's nodes and chains; rebuilds through the controller.
    std::unique_ptr<ProxyChainNotifier> m_chains;
    std::unique_ptr<ProfileImportWiring> m_imports;
    std::unique_ptr<Router> m_router;
    // After the controller and the router, which its neighbours reach.
    std::unique_ptr<SubscriptionWiring> m_subscriptions;
    std::unique_ptr<KitStateBinding> m_kitBinding;
    std::unique_ptr<ThemeManager> m_themeManager;
    std::unique_ptr<TrayController> m_trayController;
    std::unique_ptr<Tray> m_tray;
    std::unique_ptr<TrayManager> m_trayManager;
    std::unique_ptr<HotKeyWiring> m_hotKeys;
    std::unique_ptr<WindowShell> m_windowShell;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<WindowChrome> m_chrome;
    std::unique_ptr<AppStateManager> m_appStateManager;
    std::unique_ptr<ClashManager> m_clashManager;
    std::unique_ptr<ConnectivitySource> m_connectivitySource;
    std::unique_ptr<ConnectivityReaction> m_connectivityReaction;
    std::unique_ptr<ConnectivityManager> m_connectivityManager;
    std::unique_ptr<UpdateCheckPort> m_updates;
    std::unique_ptr<AutoUpdateCheck> m_autoUpdateCheck;
    std::unique_ptr<BackgroundTasks> m_background;
    std::unique_ptr<RemoteConfigWatch> m_remoteConfigWatch;
    std::vector<reactive::Subscription> m_watches;
    /// What the view filled of the process-wide hooks and the session's
    /// services; emptied first as the view goes.
    HookRegistrations m_hooks;
    QPointer<QQuickWindow> m_window;
    bool m_logCaptureAtStart = false;
    bool m_started = false;
};

} // namespace kestivo
