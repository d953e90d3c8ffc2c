#include "account/panel/board_initialization_notifier.h"
#include "account/panel/captcha_gate.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_diagnosis.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/app_entry.h"
#include "app/boot/application_composition.h"
#include "app/boot/application_view.h"
#include "app/boot/bootstrap_gate.h"
#include "app/controller/app_controller.h"
#include "common/boot_diagnostics.h"
#include "common/storage/key_value_store.h"
#include "core/facade/mihomo_core.h"
#include "desktop/auto_launch.h"
#include "desktop/desktop_entry.h"
#include "desktop/desktop_env_fixture.h"
#include "desktop/tray.h"
#include "desktop/window.h"
#include "models/traffic.h"
#include "state/app_bootstrap.h"
#include "state/application_hooks.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/account_home_model.h"
#include "views/proxies/proxies_page_model.h"
#include "views/tools/tools_model.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickItem>

#include <QQuickWindow>
#include <functional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The offscreen platform says what it cannot do; that is no fault of ours.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith("This plugin does not support"))
        g_warnings.append(text);
}

/// Runs the loop a while, deferred deletions included (the scene graph lets
/// go of its textures through them).
void settle()
{
    spin(std::chrono::milliseconds(100));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spin(std::chrono::milliseconds(50));
}

/// The notification area, which the offscreen platform has not: it keeps
/// the icon's click; the menu is the tray's own.
class AreaTrayBackend : public TrayBackend {
public:
    explicit AreaTrayBackend(std::shared_ptr<std::function<void()>> click)
        : m_click(std::move(click))
    { }
    bool ensureIcon(std::function<void()> onClick) override
    {
        *m_click = std::move(onClick);
        return true;
    }
    void setIcon(const QIcon&) override { }
    void setToolTip(const QString&) override { }
    void setMenu(QMenu*) override { }

private:
    std::shared_ptr<std::function<void()>> m_click;
};

/// A notification area for the application views made while it lives.
class ScopedNotificationArea {
public:
    ScopedNotificationArea()
    {
        ApplicationView::setTrayBackendMaker(
            [click = m_click]() -> std::unique_ptr<TrayBackend> { return std::make_unique<AreaTrayBackend>(click); });
    }
    ~ScopedNotificationArea() { ApplicationView::setTrayBackendMaker({}); }
    ScopedNotificationArea(const ScopedNotificationArea&) = delete;
    ScopedNotificationArea& operator=(const ScopedNotificationArea&) = delete;

    void clickIcon() const
    {
        if (*m_click)
            (*m_click)();
    }

private:
    std::shared_ptr<std::function<void()>> m_click = std::make_shared<std::function<void()>>();
};

/// The tray's menu item whose text starts so, or none.
QAction* trayItem(const ApplicationView& view, const QString& prefix)
{
    QMenu* menu = view.tray() ? view.tray()->menu() : nullptr;
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->text().startsWith(prefix))
            return action;
    }
    return nullptr;
}

QString trayText(const ApplicationView& view, const QString& prefix)
{
    const QAction* action = trayItem(view, prefix);
    return action ? action->text() : QString();
}

/// The main window as the program's start hands it over, before the gate
/// runs; let go again at the end.
class AttachedWindow {
public:
    explicit AttachedWindow(QWindow* native) { kestivo::window().attach(native); }
    ~AttachedWindow() { kestivo::window().attach(nullptr); }
    AttachedWindow(const AttachedWindow&) = delete;
    AttachedWindow& operator=(const AttachedWindow&) = delete;
};

} // namespace

/// The real root view over the real application view, with the messages
/// of the run collected.
class RootView : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TMPDIR", env.path().toUtf8());
        BootDiagnostics::resetForTests();
        g_warnings.clear();
        qInstallMessageHandler(collect);
        KeyValueStore::setShared(KeyValueStore::open(env.path("prefs.json")));
        account::AccountStorageProviders::overrideStorage(
            std::make_shared<account::SharedPrefsStorage>(KeyValueStore::shared()));
        // An earlier run agreed to the disclaimer, unless a test says not.
        Config config = AppBootstrap::fallbackConfig();
        config.appSetting.disclaimerAccepted = true;
        globalState().setConfig(config);
        globalState().setAppState(AppBootstrap::createInitialAppState(12));
        globalState().setPackageInfo(AppBootstrap::fallbackPackageInfo());

        BootstrapGate::Steps steps;
        globalState().showPreBanner = true;
        steps.initGlobalState = [](int) -> QCoro::Task<> {
            globalState().showPreBanner = false;
            co_return;
        };
        steps.makeApplication = [this] {
            // As the program builds it.
            composition
                = std::make_unique<ApplicationComposition>(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)));
            view = &composition->view();
        };
        gate = std::make_unique<BootstrapGate>(steps);
        BootstrapGate::setCurrent(gate.get());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(appRootViewUrl());
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_TRUE(window);
        if (!showAtSetUp)
            return;
        // As start-up does once it has set the window up.
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    }
    void TearDown() override
    {
        qDeleteAll(engine.rootObjects());
        settle();
        // As the program quits: the core stops while the view is still
        // there, since a core setup still running resumes into it.
        await(mihomoCore().shutdown());
        view = nullptr;
        composition.reset();
        // No process-wide hook outlives the view that filled it.
        EXPECT_EQ(applicationHooks().hooks.unsetRequired(), applicationHooks().hooks.names());
        BootstrapGate::setCurrent(nullptr);
        gate.reset();
        KeyValueStore::setShared(nullptr);
        account::AccountStorageProviders::resetForTests();
        settle();
        qInstallMessageHandler(nullptr);
        qunsetenv("TMPDIR");
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
    }
    /// Runs the gate until the application's content replaced the splash.
    void openApplication()
    {
        await(gate->run());
        ASSERT_TRUE(waitUntil([&] { return window->findChild<QQuickItem*>("application-content") != nullptr; }));
        // The splash goes through a deferred deletion.
        settle();
        spin(std::chrono::milliseconds(500));
    }
    /// Waits until the route host shows the location with one of the items
    /// named visible.
    bool shows(const QString& location, const std::vector<const char*>& items)
    {
        return waitUntil([&] {
            if (view->router().location() != location)
                return false;
            // A page going away may still hold an item of the same name.
            for (const char* name : items) {
                for (QQuickItem* found : window->findChildren<QQuickItem*>(name))
                    if (found->isVisible())
                        return true;
            }
            return false;
        });
    }

    ScopedDesktopEnv env;
    QQmlApplicationEngine engine;
    std::unique_ptr<ApplicationComposition> composition;
    ApplicationView* view = nullptr;
    std::unique_ptr<BootstrapGate> gate;
    QQuickWindow* window = nullptr;
    /// The fixture shows the window as start-up would; a test of the start
    /// itself leaves it as the root view made it.
    bool showAtSetUp = true;
};

/// A window that goes while the splash is its last frame leaves the splash's
/// painted logo's scene-graph blocks inside the toolkit's software renderer
/// (about 330 KB, reported by the leak checker at exit, none reached by our
/// code; the program always replaces the splash first). The tests that end
/// on or look at the splash are left out of the sanitized build.
#if defined(__SANITIZE_ADDRESS__)
#define UNLESS_SANITIZED(name) DISABLED_##name
#else
#define UNLESS_SANITIZED(name) name
#endif

class RootViewStart : public RootView {
protected:
    void SetUp() override
    {
        showAtSetUp = false;
        RootView::SetUp();
    }
};

/// Nothing shows before start-up has set the window up: then it shows once,
/// frameless at its start size, with the splash filling it. (Shown by the
/// root view itself, it came up as a large decorated window and then jumped
/// to its size with an empty frame.)
TEST_F(RootViewStart, UNLESS_SANITIZED(TheWindowFirstShowsSetUpWithTheSplashFillingIt))
{
    spin(std::chrono::milliseconds(300));
    EXPECT_FALSE(window->isVisible()) << "the window showed before start-up set it up";
    Window shell({ []() -> QCoro::Task<bool> { co_return true; }, [] {}, [] {}, [] {} });
    shell.attach(window);
    ASSERT_TRUE(await(shell.init(WindowProps {})));
    EXPECT_FALSE(window->isVisible());
    await(shell.show());
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    const QSize start = WindowGeometry::startSize(Window::primaryDisplay()).toSize();
    EXPECT_EQ(window->size(), start);
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    auto* splash = window->findChild<QQuickItem*>("bootstrap-splash");
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->size(), QSizeF(start)) << "the splash fills the window at its start size";
    quick::saveGrab(*window, "boot-splash-first-shown");
    shell.attach(nullptr);
}

/// A start hidden at login shows no window, and start-up goes on all the
/// same: what waits for the first frame of a shown window does not wait for
/// one that never shows.
TEST_F(RootViewStart, AWindowLeftHiddenStillStartsTheController)
{
    openApplication();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(waitUntil([&] { return view->holders().get(initProvider).state(); }, std::chrono::seconds(30)))
        << "the controller waited for a frame of the hidden window";
}

/// The real root view: the splash while the gate prepares, then the
/// application view with the window frame, overlay host and routed pages.
TEST_F(RootView, SplashThenApplicationWithoutQmlWarnings)
{
    spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(window->findChild<QQuickItem*>("bootstrap-splash"));
    EXPECT_TRUE(window->findChild<QQuickItem*>("splash-glow-top")->isVisible());
    EXPECT_FALSE(window->findChild<QQuickItem*>("splash-bolt")->isVisible()) << "the icon asset loads";
    EXPECT_TRUE(window->findChild<QQuickItem*>("pre-banner")->isVisible());
    quick::saveGrab(*window, "boot-splash");

    openApplication();
    EXPECT_FALSE(window->findChild<QQuickItem*>("pre-banner")->isVisible());
    EXPECT_FALSE(window->findChild<QQuickItem*>("bootstrap-splash"));
    EXPECT_EQ(view->router().location(), QString("/login"));
    EXPECT_TRUE(window->findChild<QQuickItem*>("route-host"));
    // Sheets (the mail-link sign-in, the tool pages) have a host to show in.
    EXPECT_TRUE(window->findChild<QQuickItem*>("sheet-host"));
    // The view answers the start-up hooks while it lives, and no hook
    // outlives it.
    ASSERT_TRUE(applicationHooks().isSignedIn && applicationHooks().reverifyCoreAfterWake);
    EXPECT_FALSE(applicationHooks().isSignedIn());
    // The session imports through the client's one import notifier.
    const auto& session = view->holders().get(account::boardUserAuthProvider).services();
    ASSERT_TRUE(session.importSubscription && session.cancelImport && session.importState);
    EXPECT_FALSE(session.importState().isImporting);
    // ... and reads the connection and profiles from the controller.
    ASSERT_TRUE(session.isConnected && session.profiles && session.disconnect && session.ensureBootstrapCore);
    EXPECT_FALSE(session.isConnected());
    EXPECT_TRUE(session.profiles().isEmpty());
    // Signing out forgets what the automatic latency test measured.
    EXPECT_TRUE(session.clearLatencyCache);
    EXPECT_TRUE(applicationHooks().updateLocalIp && applicationHooks().clearDelayCacheForNetworkChange);
    quick::saveGrab(*window, "boot-application");
}

/// The composition as start-up builds it leaves no required seam empty: the
/// process-wide hooks, the session's services and the panel side's hooks.
/// A wire the program forgets names itself here.
TEST_F(RootView, StartUpWiresEveryRequiredHook)
{
    openApplication();
    EXPECT_EQ(applicationHooks().hooks.unsetRequired(), QStringList {});
    const account::SessionServices& session = view->holders().get(account::boardUserAuthProvider).services();
    EXPECT_EQ(session.hooks.unsetRequired(), QStringList {});
    using account::PanelDiagnosis;
    EXPECT_TRUE(PanelDiagnosis::osProxyReader && PanelDiagnosis::coreRunning && PanelDiagnosis::ourMixedPort);
    EXPECT_TRUE(account::CustomerServiceHelper::openExternal && account::CaptchaGate::errorToast);
    EXPECT_TRUE(account::BoardInitializationNotifier::reconcileNodeLines);
    // The controller fills its own parts; the composition gives the
    // desktop's neighbours.
    const ControllerServices& services = view->controller().services();
    EXPECT_TRUE(services.checkAndUpdate);
    EXPECT_TRUE(view->controller().desktop().networkTypes);
}

/// At the first start the disclaimer waits for an answer: a tap outside does
/// not close it, Agree is remembered.
TEST_F(RootView, FirstStartAsksForTheDisclaimer)
{
    Config config = globalState().config();
    config.appSetting.disclaimerAccepted = false;
    globalState().setConfig(config);
    openApplication();
    const auto dialogTitle = [&]() -> QString {
        auto* model = qobject_cast<MessageDialogModel*>(DialogService::instance()->model());
        return model ? model->title() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return dialogTitle() == QStringLiteral("Disclaimer"); }, std::chrono::seconds(20)));
    auto* model = qobject_cast<MessageDialogModel*>(DialogService::instance()->model());
    EXPECT_EQ(model->confirmText(), QStringLiteral("Agree"));
    EXPECT_EQ(model->cancelText(), QStringLiteral("Exit"));
    EXPECT_TRUE(model->message().startsWith(QStringLiteral("This software is only used")));
    settle();
    spin(std::chrono::milliseconds(300));
    quick::saveGrab(*window, "boot-disclaimer");

    EXPECT_FALSE(DialogService::instance()->dismissible());
    quick::tapAt(*window, QPointF(5, 5), 100);
    settle();
    ASSERT_EQ(DialogService::instance()->model(), model);

    EXPECT_TRUE(DialogService::instance()->closeFor(model, true));
    EXPECT_TRUE(waitUntil([&] { return globalState().config().appSetting.disclaimerAccepted; }));
    EXPECT_FALSE(DialogService::instance()->open());
}

/// Signed in, the home's node selector opens the proxies page, and the tool
/// pages open with their own views.
TEST_F(RootView, SignedInTheHomeReachesTheProxiesAndToolPages)
{
    openApplication();
    // Signed in, the home tab is the account home over the running parts.
    view->router().setSignedIn(true);
    view->router().go(QStringLiteral("/"));
    ASSERT_TRUE(shows(QStringLiteral("/"), { "home-body" }));
    settle();
    EXPECT_TRUE(window->findChild<QQuickItem*>("node-selector-card"));
    quick::saveGrab(*window, "boot-home");

    auto* selector = window->findChild<QQuickItem*>("home-body")->parentItem();
    auto* home = qvariant_cast<AccountHomeModel*>(selector->property("model"));
    ASSERT_TRUE(home);
    // The notice store feeds the strip and the bell.
    EXPECT_TRUE(home->noticeBanner());
    EXPECT_FALSE(home->bellFilled());
    home->nodeSelector()->tap();
    ASSERT_TRUE(shows(QStringLiteral("/proxies"), { "proxies-search-toggle" }));
    // The route bar picks the application's node line.
    ProxiesPageModel* proxies = nullptr;
    for (QQuickItem* item = window->findChild<QQuickItem*>("proxies-search-toggle"); item && !proxies;
         item = item->parentItem())
        proxies = qvariant_cast<ProxiesPageModel*>(item->property("model"));
    ASSERT_TRUE(proxies);
    EXPECT_TRUE(proxies->lines());
    spin(std::chrono::milliseconds(400));
    quick::saveGrab(*window, "boot-proxies");
    view->router().pop();
    ASSERT_TRUE(shows(QStringLiteral("/"), { "home-body" }));

    // A page still loading counts: its own view is up.
    const std::pair<const char*, std::vector<const char*>> pages[] {
        { "/mine/tools", { "tools-list" } },
        { "/mine/tools/connections", { "connections-filter", "connections-loading" } },
        { "/mine/tools/rules?id=none", { "rules-list", "rules-loading" } },
        { "/mine/tools/logs", { "logs-export" } },
        { "/logs", { "logs-export" } },
    };
    for (const auto& [location, items] : pages) {
        view->router().pushLocation(QString::fromLatin1(location));
        EXPECT_TRUE(shows(QString::fromLatin1(location), items)) << location;
        spin(std::chrono::milliseconds(300));
        view->router().go(QStringLiteral("/"));
        ASSERT_TRUE(shows(QStringLiteral("/"), { "home-body" }));
    }
}

/// Connected, the tray's speed line shows the newest of the speed samples
/// that the home's figures read, one sample after another; disconnected, the
/// line goes.
TEST_F(RootView, TheTraysSpeedLineFollowsTheConnectionsSamples)
{
    ScopedNotificationArea area;
    // No desktop proxy for the connection that this test stands in for.
    Config config = globalState().config();
    config.networkProps.systemProxy = false;
    globalState().setConfig(config);
    openApplication();
    ASSERT_TRUE(view->tray());
    ASSERT_TRUE(waitUntil([&] { return trayItem(*view, "Disconnected"); })) << "the menu is built at start";
    EXPECT_FALSE(trayItem(*view, "↓ "));

    // What the connection's ticks write: the time connected, then each
    // second the core's speed.
    view->holders().get(runTimeProvider).setValue(1000);
    ASSERT_TRUE(waitUntil([&] { return trayItem(*view, "↓ "); }));
    EXPECT_EQ(trayText(*view, "↓ "), "↓ 0 B/s    ↑ 0 B/s");
    auto& traffics = view->holders().get(trafficsProvider);
    traffics.add(Traffic(2048, 1536 * 1024));
    EXPECT_TRUE(waitUntil([&] { return trayText(*view, "↓ ") == "↓ 1.5 MB/s    ↑ 2 KB/s"; }))
        << trayText(*view, "↓ ").toStdString();
    traffics.add(Traffic(3 * 1024 * 1024, 10 * 1024));
    EXPECT_TRUE(waitUntil([&] { return trayText(*view, "↓ ") == "↓ 10 KB/s    ↑ 3 MB/s"; }))
        << trayText(*view, "↓ ").toStdString();

    view->holders().get(runTimeProvider).setValue(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return trayItem(*view, "Disconnected") && !trayItem(*view, "↓ "); }));
}

/// The tray's Show, and a click on its icon, bring back a window that the
/// user minimised, as well as one hidden.
TEST_F(RootView, TheTraysShowBringsBackAMinimisedWindow)
{
    ScopedNotificationArea area;
    AttachedWindow attached(window);
    openApplication();
    ASSERT_TRUE(waitUntil([&] { return trayItem(*view, "Show"); }));
    const auto minimised = [&] { return bool(window->windowStates() & Qt::WindowMinimized); };

    window->showMinimized();
    ASSERT_TRUE(minimised());
    trayItem(*view, "Show")->trigger();
    EXPECT_TRUE(waitUntil([&] { return !minimised(); })) << "Show";
    EXPECT_TRUE(window->isVisible());

    window->showMinimized();
    ASSERT_TRUE(minimised());
    area.clickIcon();
    EXPECT_TRUE(waitUntil([&] { return !minimised(); })) << "a click on the icon";

    await(kestivo::window().hide());
    ASSERT_FALSE(window->isVisible());
    trayItem(*view, "Show")->trigger();
    EXPECT_TRUE(waitUntil([&] { return window->isVisible() && !minimised(); })) << "Show after a hide";
}

/// The splash stays over the application until its first page is in: no
/// frame shows the window's frame over an empty page. (The first route is
/// taken once the application's content is made; a frame drawn in between
/// showed the frame without a page.)
TEST_F(RootView, UNLESS_SANITIZED(TheSplashStaysUntilTheFirstPageIsIn))
{
    await(gate->run());
    ASSERT_TRUE(window->findChild<QQuickItem*>("application-content"));
    auto* host = window->findChild<QQuickItem*>("route-host");
    ASSERT_TRUE(host);
    ASSERT_EQ(host->property("depth").toInt(), 0) << "the first route is taken after the content is made";
    auto* splash = window->findChild<QQuickItem*>("bootstrap-splash");
    EXPECT_TRUE(splash && splash->isVisible() && splash->window() == window)
        << "the application's frame showed without a page";
    EXPECT_TRUE(shows("/login", { "login-layout" }));
    settle();
    EXPECT_FALSE(window->findChild<QQuickItem*>("bootstrap-splash")) << "the splash stayed over the first page";
}

/// Start at login follows its switch on the tools page while the program
/// runs, and the tray's item; the start still removes an entry that the
/// setting no longer wants.
TEST_F(RootView, TheAutoLaunchSwitchWritesAndRemovesTheAutostartEntryAtOnce)
{
    ScopedNotificationArea area;
    const QString folder = env.path(".config/autostart");
    // A new listing each time: a QDir may keep the one it read.
    const auto entries = [&] { return QDir(folder).entryList({ QStringLiteral("*.desktop") }, QDir::Files); };
    // Left by an earlier run; the switch is off now.
    ASSERT_TRUE(autoLaunch().enable());
    ASSERT_EQ(entries().size(), 1);
    openApplication();
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); }, std::chrono::seconds(20)))
        << "the start reconciles the entry with the setting";

    view->router().setSignedIn(true);
    view->router().go(QStringLiteral("/"));
    ASSERT_TRUE(shows(QStringLiteral("/"), { "home-body" }));
    // The sign-in page's item goes (a deferred deletion) before its model.
    settle();
    view->router().pushLocation(QStringLiteral("/mine/tools"));
    ASSERT_TRUE(shows(QStringLiteral("/mine/tools"), { "tools-list" }));
    ToolsModel* tools = nullptr;
    for (QQuickItem* item = window->findChild<QQuickItem*>("tools-list"); item && !tools; item = item->parentItem())
        tools = qobject_cast<ToolsModel*>(item->property("model").value<QObject*>());
    ASSERT_TRUE(tools);

    tools->toggle(QStringLiteral("autoLaunch"), true);
    ASSERT_TRUE(waitUntil([&] { return entries().size() == 1; })) << "written while the program runs";
    const auto entry = DesktopEntry::read(QDir(folder).filePath(entries().first()));
    ASSERT_TRUE(entry && !entry->isEmpty());
    EXPECT_EQ(entry->value(QStringLiteral("Exec")),
              DesktopEntry::execArgument(QCoreApplication::applicationFilePath()));
    tools->toggle(QStringLiteral("autoLaunch"), false);
    EXPECT_TRUE(waitUntil([&] { return entries().isEmpty(); })) << "removed while the program runs";

    ASSERT_TRUE(trayItem(*view, "Auto launch"));
    trayItem(*view, "Auto launch")->trigger();
    EXPECT_TRUE(waitUntil([&] { return entries().size() == 1; })) << "the tray's item";
    EXPECT_TRUE(globalState().config().appSetting.autoLaunch);
}

/// The root view under one of the other skins.
class SkinRootView : public RootView {
protected:
    explicit SkinRootView(QString skin)
        : m_skin(std::move(skin))
    { }
    void SetUp() override
    {
        ZuviUi::overrideIdForTesting(m_skin);
        Theme::instance()->refresh();
        RootView::SetUp();
    }
    void TearDown() override
    {
        RootView::TearDown();
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->refresh();
    }
    /// Signs in and waits for the home; answers its view model.
    AccountHomeModel* openHome()
    {
        openApplication();
        view->router().setSignedIn(true);
        view->router().go(QStringLiteral("/"));
        if (!shows(QStringLiteral("/"), { "home-body" }))
            return nullptr;
        settle();
        return qvariant_cast<AccountHomeModel*>(
            window->findChild<QQuickItem*>("home-body")->parentItem()->property("model"));
    }

private:
    QString m_skin;
};

class AuroraRootView : public SkinRootView {
protected:
    AuroraRootView()
        : SkinRootView(QStringLiteral("aurora"))
    { }
};

class ClassicRootView : public SkinRootView {
protected:
    ClassicRootView()
        : SkinRootView(QStringLiteral("classic"))
    { }
};

/// Under a skin with its own proxies view, the node selector opens that view.
TEST_F(AuroraRootView, TheNodeSelectorOpensTheSkinsProxiesView)
{
    AccountHomeModel* home = openHome();
    ASSERT_TRUE(home);
    home->nodeSelector()->tap();
    ASSERT_TRUE(shows(QStringLiteral("/proxies"), { "aurora-empty" }));
    spin(std::chrono::milliseconds(400));
    quick::saveGrab(*window, "boot-proxies-aurora");
}

/// The classic home draws the account home's connect block: the power
/// button and the status line.
TEST_F(ClassicRootView, TheHomeShowsTheConnectBlock)
{
    ASSERT_TRUE(openHome());
    ASSERT_TRUE(waitUntil([&] {
        auto* line = window->findChild<QQuickItem*>("classic-status-line");
        return line && line->isVisible() && window->findChild<QQuickItem*>("connect-button");
    }));
    EXPECT_EQ(window->findChild<QQuickItem*>("classic-status-line")->property("text").toString(),
              QStringLiteral("Disconnected"));
    spin(std::chrono::milliseconds(400));
    quick::saveGrab(*window, "boot-home-classic");
}

/// What one skin's controls show: the page bar's title, the message box's
/// title and text button and, where the skin's rows draw the default switch,
/// that switch.
struct SkinControls {
    const char* skin;
    int titleSize;
    int titleWeight;
    double letterSpacing;
    bool titleCentred;
    int dialogTitleSize;
    int textButtonSize;
    int textButtonWeight;
    bool defaultSwitch;
};

class ThemedRootView : public SkinRootView, public ::testing::WithParamInterface<SkinControls> {
protected:
    ThemedRootView()
        : SkinRootView(QString::fromLatin1(GetParam().skin))
    { }
    /// The first shown item that matches.
    /// The first visible item that matches, in the drawn tree (a list's
    /// rows are not the window's children as objects, only as items).
    QQuickItem* shown(const std::function<bool(QQuickItem*)>& match) const
    {
        std::function<QQuickItem*(QQuickItem*)> visit = [&](QQuickItem* item) -> QQuickItem* {
            if (!item->isVisible())
                return nullptr;
            if (match(item))
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* hit = visit(child))
                    return hit;
            return nullptr;
        };
        return visit(window->contentItem());
    }
    QQuickItem* shownNamed(const QString& name) const
    {
        return shown([&](QQuickItem* item) { return item->objectName() == name; });
    }
    static QColor colour(const QObject* item, const char* property = "color")
    {
        return item->property(property).value<QColor>();
    }
};

/// The skin's theme (the flat look and the skin's own changes to it) is what
/// the page bar, the message box and the switches draw with; the classic skin
/// has none, and the controls keep their own look.
TEST_P(ThemedRootView, TheSkinsThemeReachesTitlesAndSwitches)
{
    const SkinControls& c = GetParam();
    // The theme as the controls read it now.
    std::optional<FlatTheme> theme = Theme::instance()->controlTheme();
    ASSERT_EQ(theme.has_value(), std::string_view(c.skin) != "classic");
    Config config = globalState().config();
    config.appSetting.disclaimerAccepted = false;
    globalState().setConfig(config);
    openApplication();

    QQuickItem* dialogTitle = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            dialogTitle = shown([](QQuickItem* item) { return item->property("text").toString() == "Disclaimer"; });
            return dialogTitle != nullptr;
        },
        std::chrono::seconds(20)));
    settle();
    theme = Theme::instance()->controlTheme();
    const QFont dialogFont = dialogTitle->property("font").value<QFont>();
    EXPECT_EQ(dialogFont.pixelSize(), c.dialogTitleSize);
    EXPECT_EQ(dialogFont.weight(), 600);
    EXPECT_NEAR(dialogFont.letterSpacing(), c.letterSpacing, 0.02); // fonts keep spacing in 1/64 px
    if (theme) {
        EXPECT_EQ(colour(dialogTitle), QColor::fromRgba(theme->dialog.title.color));
    }
    QQuickItem* agree = shownNamed(QStringLiteral("message-confirm"));
    ASSERT_TRUE(agree);
    const QFont agreeFont = agree->property("font").value<QFont>();
    EXPECT_EQ(agreeFont.pixelSize(), c.textButtonSize);
    EXPECT_EQ(agreeFont.weight(), c.textButtonWeight);
    EXPECT_NEAR(agreeFont.letterSpacing(), c.letterSpacing, 0.02);
    quick::saveGrab(*window, QStringLiteral("themed-dialog-") + c.skin);
    auto* disclaimer = qobject_cast<MessageDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(disclaimer);
    EXPECT_TRUE(DialogService::instance()->closeFor(disclaimer, true));

    view->router().setSignedIn(true);
    view->router().go(QStringLiteral("/"));
    ASSERT_TRUE(shows(QStringLiteral("/"), { "home-body" }));
    view->router().pushLocation(QStringLiteral("/mine/tools/connections"));
    ASSERT_TRUE(shows(QStringLiteral("/mine/tools/connections"), { "connections-filter", "connections-loading" }));
    settle();
    theme = Theme::instance()->controlTheme();
    QQuickItem* title = shownNamed(QStringLiteral("scaffold-title"));
    ASSERT_TRUE(title);
    const QFont titleFont = title->property("font").value<QFont>();
    EXPECT_EQ(titleFont.pixelSize(), c.titleSize);
    EXPECT_EQ(titleFont.weight(), c.titleWeight);
    EXPECT_NEAR(titleFont.letterSpacing(), c.letterSpacing, 0.02);
    // Centred on the bar, not merely within the room the back button leaves.
    QQuickItem* bar = title->parentItem();
    const double middle = title->mapToItem(bar, QPointF(title->width() / 2, 0)).x();
    const int alignment = title->property("horizontalAlignment").toInt();
    if (c.titleCentred) {
        EXPECT_EQ(alignment, Qt::AlignHCenter);
        EXPECT_NEAR(middle, bar->width() / 2, 1.0);
    } else {
        EXPECT_EQ(alignment, Qt::AlignLeft);
    }
    QQuickItem* back = shownNamed(QStringLiteral("scaffold-back"));
    ASSERT_TRUE(back);
    if (theme) {
        EXPECT_EQ(colour(title), QColor::fromRgba(theme->appBar.title.color));
        EXPECT_EQ(colour(back, "iconColor"), QColor::fromRgba(theme->appBar.foreground));
    } else {
        EXPECT_EQ(colour(back, "iconColor"), Theme::instance()->textPrimary());
    }
    quick::saveGrab(*window, QStringLiteral("themed-bar-") + c.skin);

    if (!c.defaultSwitch)
        return;
    view->router().go(QStringLiteral("/"));
    ASSERT_TRUE(shows(QStringLiteral("/"), { "home-body" }));
    view->router().pushLocation(QStringLiteral("/mine/tools"));
    ASSERT_TRUE(shows(QStringLiteral("/mine/tools"), { "tools-list" }));
    settle();
    theme = Theme::instance()->controlTheme();
    quick::saveGrab(*window, QStringLiteral("themed-tools-") + c.skin);
    QQuickItem* toggle = shownNamed(QStringLiteral("list-item-switch"));
    ASSERT_TRUE(toggle);
    auto* track = qvariant_cast<QQuickItem*>(toggle->property("indicator"));
    ASSERT_TRUE(track);
    ASSERT_FALSE(track->childItems().isEmpty());
    QQuickItem* thumb = track->childItems().front();
    const bool on = toggle->property("checked").toBool();
    ASSERT_TRUE(toggle->isEnabled());
    ASSERT_TRUE(theme);
    EXPECT_EQ(colour(track), QColor::fromRgba(on ? theme->switchStyle.trackOn : theme->switchStyle.trackOff)) << on;
    EXPECT_EQ(colour(thumb), QColor::fromRgba(theme->switchStyle.thumb));
    auto* outline = qvariant_cast<QObject*>(track->property("border"));
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->property("width").toDouble(), 0.0);
    // Without a glyph the thumb shrinks when off.
    EXPECT_EQ(thumb->width(), on || theme->switchStyle.thumbGlyph ? 24 : 16);
    quick::saveGrab(*window, QStringLiteral("themed-switch-") + c.skin);
}

INSTANTIATE_TEST_SUITE_P(Skins, ThemedRootView,
                         ::testing::Values(SkinControls { "classic", 20, 500, 0.0, false, 18, 15, 600, false },
                                           SkinControls { "ios", 17, 600, -0.4, true, 17, 17, 400, false },
                                           SkinControls { "plain", 17, 600, 0.0, true, 18, 15, 500, false },
                                           SkinControls { "aurora", 17, 600, 0.0, true, 18, 15, 500, true }),
                         [](const ::testing::TestParamInfo<SkinControls>& info) {
                             return std::string(info.param.skin);
                         });

} // namespace kestivo::test
