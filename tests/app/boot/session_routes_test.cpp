// The routes of the running application across sessions, over the real root
// view and application view: the account signs in and out at a stand-in
// panel (a real process on loopback) through the sign-in page and the
// session, and the router, the sheet and dialog hosts and the window's back
// keys are the program's own.

#include "account/config/board_config.h"
#include "account/panel/board_initialization_notifier.h"
#include "account/panel/panel_providers.h"
#include "account/services/api_fallback_injector.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/oss_mode_manager.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/app_entry.h"
#include "app/boot/application_view.h"
#include "app/boot/bootstrap_gate.h"
#include "boardsdk/app_token_storage.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/token_manager.h"
#include "common/api_fallback.h"
#include "common/async/detached_task.h"
#include "common/boot_diagnostics.h"
#include "common/build_values.h"
#include "common/json.h"
#include "common/security/data_protection.h"
#include "common/security/profile_key.h"
#include "common/security/secure_storage.h"
#include "common/storage/key_value_store.h"
#include "core/facade/mihomo_core.h"
#include "desktop/desktop_env_fixture.h"
#include "l10n/localization.h"
#include "state/app_bootstrap.h"
#include "state/application_hooks.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/accessible_tree.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/quick_harness.h"
#include "support/secure_store_fixture.h"
#include "support/stand_in_panel.h"
#include "ui/brand_color_notifier.h"
#include "ui/dialog_service.h"
#include "ui/route_table.h"
#include "ui/router.h"
#include "views/payment/payment_waiting_manager.h"
#include "views/signin/login_page_model.h"
#include "views/tools/tools_model.h"
#include "widgets/input_dialogs.h"
#include "widgets/sheet_service.h"

#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace kestivo::test {

namespace {

using namespace std::chrono_literals;

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The offscreen platform says what it cannot do; that is no fault of ours.
    // Nor is the test runner's environment, which has no runtime directory.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith("This plugin does not support")
        && !text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
        g_warnings.append(text);
}

/// Runs the loop a while, deferred deletions included.
void settle()
{
    spin(100ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spin(50ms);
}

/// The stand-in panel on a free loopback port, serving the remote
/// configuration that lists it as the one panel.
class StandInPanel {
public:
    ~StandInPanel()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start()
    {
        m_port = startStandInPanel(m_process, { "--port", "0" });
        return m_port > 0;
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    /// A POST to a control route of the stand-in; whether it was taken.
    bool control(const QString& path, const Json& body) const
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkRequest request(QUrl(base() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = manager.post(request, QByteArray::fromStdString(body.dump()));
        waitUntil([&] { return reply->isFinished(); }, 10s);
        const bool taken = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        delete reply;
        return taken;
    }

private:
    QProcess m_process;
    int m_port = 0;
};

/// The real root view over the real application view, with the account side
/// pointed at the stand-in panel and the messages of the run collected.
class SessionRootView : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TMPDIR", env.path().toUtf8());
        BootDiagnostics::resetForTests();
        g_warnings.clear();
        qInstallMessageHandler(collect);
        ASSERT_TRUE(panel.start());
        Json entry = Json::object();
        entry["url"] = panel.base().toStdString();
        entry["description"] = "stand-in";
        Json panels = Json::object();
        panels["v2board"] = Json::array({ entry });
        Json document = Json::object();
        document["panelType"] = "v2board";
        document["panels"] = panels;
        document["features"] = Json { { "mail_login_enabled", true } };
        ASSERT_TRUE(panel.control(QStringLiteral("/_sim/oss-document"), Json { { "document", document } }));
        // No notice pops up over the home: the pages under test stay in front.
        Json noNotices = Json::object();
        noNotices["path"] = "/user/notice/fetch";
        noNotices["status"] = 200;
        noNotices["body"] = Json { { "data", Json::array() }, { "total", 0 } };
        ASSERT_TRUE(panel.control(QStringLiteral("/_sim/stub"), noNotices));

        const std::pair<const char*, QString> values[] {
            { "OSS_URL_1", panel.base() + QStringLiteral("/oss/custom.json") },
            { "OSS_URL_2", QString() },
            { "OSS_URL_3", QString() },
            { "OSS_URL_4", QString() },
            { "PANEL_TYPE", QStringLiteral("v2board") },
            { "API_PREFIX", QStringLiteral("/api/v1") },
            { "XOR_KEY", QStringLiteral("Session-Key_0123456789abcdefghij") },
            { "ROUTING_BACKEND_URL", QString() },
            { "ROUTING_BACKEND_KEY", QString() },
            { "LEGACY_OBF_MASK_HEX", kObfMaskHex },
            { "LEGACY_PROFILE_KEY_MASK_HEX", kKeyFileMaskHex },
        };
        BuildValues& build = BuildValues::instance();
        for (const auto& [key, value] : values) {
            const QString name = QString::fromLatin1(key);
            m_buildValuesBefore.emplace_back(
                name, build.contains(name) ? std::optional<QString>(build.value(name)) : std::nullopt);
            build.set(name, value);
        }

        KeyValueStore::setShared(KeyValueStore::open(env.path("prefs.json")));
        account::AccountStorageProviders::overrideStorage(
            std::make_shared<account::SharedPrefsStorage>(KeyValueStore::shared()));
        SecureStorage::setInstance(secure);
        DataProtection::instance().resetForTests();
        ProfileKey::resetForTests();
        boardsdk::TokenManager::setStorage(std::make_shared<boardsdk::AppTokenStorage>());
        account::OssModeManager::currentMode = 0;
        account::BoardConfig::reset();
        ApiFallback::resetForTests();
        resetPanelStart();

        Config config = AppBootstrap::fallbackConfig();
        config.appSetting.disclaimerAccepted = true;
        globalState().setConfig(config);
        globalState().setAppState(AppBootstrap::createInitialAppState(12));
        globalState().setPackageInfo(AppBootstrap::fallbackPackageInfo());

        BootstrapGate::Steps steps;
        steps.initAccountServices = &BootstrapGate::initializeAccountServices;
        steps.initGlobalState = [](int) -> QCoro::Task<> { co_await DataProtection::instance().load(); };
        steps.makeApplication = [this] {
            view = std::make_unique<ApplicationView>(nullptr);
            view->attachWindow(qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)));
        };
        gate = std::make_unique<BootstrapGate>(steps);
        BootstrapGate::setCurrent(gate.get());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(appRootViewUrl());
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_TRUE(window);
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
        view.reset();
        EXPECT_FALSE(applicationHooks().isSignedIn || applicationHooks().quickAuth || applicationHooks().warmUpPanel
                     || applicationHooks().reverifyCoreAfterWake || applicationHooks().updateLocalIp
                     || applicationHooks().clearDelayCacheForNetworkChange || applicationHooks().checkForUpdates);
        BootstrapGate::setCurrent(nullptr);
        gate.reset();
        account::BoardSdkProvider::instance().invalidate();
        boardsdk::BoardSDK::instance().dispose();
        account::BoardConfig::reset();
        ApiFallback::resetForTests();
        resetPanelStart();
        boardsdk::TokenManager::setStorage(nullptr);
        DataProtection::instance().resetForTests();
        ProfileKey::resetForTests();
        SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>());
        KeyValueStore::setShared(nullptr);
        account::AccountStorageProviders::resetForTests();
        for (const auto& [name, value] : m_buildValuesBefore) {
            if (value)
                BuildValues::instance().set(name, *value);
            else
                BuildValues::instance().remove(name);
        }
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
        settle();
        spin(500ms);
    }
    /// The first shown item of the name in the window's item tree (the items
    /// of a closed page are out of it, even before they are deleted).
    QQuickItem* shown(const char* name) const
    {
        return quick::findItem(window->contentItem(), QString::fromLatin1(name), quick::Visibility::visibleOnly);
    }
    bool showsAt(const QString& location, const char* item, std::chrono::milliseconds timeout = 10s) const
    {
        return waitUntil([&] { return view->router().location() == location && shown(item); }, timeout);
    }
    /// The page a shell branch shows, when it shows one.
    QQuickItem* branchPage(int branch) const
    {
        const QByteArray name = "shell-branch-" + QByteArray::number(branch);
        QQuickItem* stack = shown(name.constData());
        QQuickItem* page = stack ? qvariant_cast<QQuickItem*>(stack->property("currentItem")) : nullptr;
        return page && page->isVisible() && page->width() > 0 ? page : nullptr;
    }
    /// The view model of the page that holds the shown item.
    template <typename Model> Model* modelOf(const char* item) const
    {
        for (QQuickItem* at = shown(item); at; at = at->parentItem()) {
            if (auto* model = qobject_cast<Model*>(at->property("model").value<QObject*>()))
                return model;
        }
        return nullptr;
    }
    account::BoardUserAuthNotifier& session() const { return view->holders().get(account::boardUserAuthProvider); }
    /// The sign-in page's form and button, then the home; returns once the
    /// account's subscription is in, so that nothing later meets its import
    /// halfway.
    void signIn()
    {
        LoginPageModel* login = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                login = modelOf<LoginPageModel>("login-layout");
                return login && login->buttonEnabled() && login->bannerKind() == QLatin1String("none");
            },
            60s))
            << "the sign-in page is ready";
        login->setEmail(QStringLiteral("demo@kestivo.test"));
        login->setPassword(QStringLiteral("demo-pass-1"));
        login->submit();
        ASSERT_TRUE(showsAt(QStringLiteral("/"), "home-body", 60s)) << "the home shows its page";
        const auto& services = session().services();
        ASSERT_TRUE(
            waitUntil([&] { return !services.profiles().isEmpty() && !services.importState().isImporting; }, 60s))
            << "the account's subscription is in";
    }
    /// The account page's sign-out, then the sign-in page.
    void signOut()
    {
        await(session().logout());
        ASSERT_TRUE(showsAt(QStringLiteral("/login"), "login-layout")) << "the sign-in page shows";
    }
    void pressKey(Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
        settle();
    }

    ScopedDesktopEnv env;
    StandInPanel panel;
    std::shared_ptr<MemorySecureStorage> secure = std::make_shared<MemorySecureStorage>();
    QQmlApplicationEngine engine;
    std::unique_ptr<ApplicationView> view;
    std::unique_ptr<BootstrapGate> gate;
    QQuickWindow* window = nullptr;

private:
    /// The panel side starts once per process: each view's start is a new one.
    static void resetPanelStart()
    {
        const auto init = account::initializationProvider();
        init->resetReachableDomains();
        init->source()->set(account::InitializationState {});
        account::BoardSdkProvider::instance().invalidate();
        account::BoardSdkProvider::instance().setDomainState(init);
    }

    std::vector<std::pair<QString, std::optional<QString>>> m_buildValuesBefore;
};

} // namespace

/// A second sign-in in the same run starts from a clean route state: the
/// home shows, and every tab opens its page, also those opened before.
TEST_F(SessionRootView, ASecondSignInOpensTheHomeAndEveryTab)
{
    openApplication();
    ASSERT_NO_FATAL_FAILURE(signIn());
    view->router().selectTab(1);
    ASSERT_TRUE(waitUntil([&] { return branchPage(1) != nullptr; })) << "the plans tab";
    view->router().selectTab(2);
    view->router().pushLocation(QStringLiteral("/mine/tools"));
    ASSERT_TRUE(showsAt(QStringLiteral("/mine/tools"), "tools-list"));

    ASSERT_NO_FATAL_FAILURE(signOut());
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_TRUE(branchPage(0));
    const struct {
        int tab;
        const char* location;
        int branch;
    } tabs[] = { { 1, "/plans", 1 }, { 2, "/mine", 3 } };
    for (const auto& t : tabs) {
        view->router().selectTab(t.tab);
        EXPECT_EQ(view->router().location(), QString::fromLatin1(t.location));
        EXPECT_TRUE(waitUntil([&] { return branchPage(t.branch) != nullptr; })) << t.location;
    }
    view->router().selectTab(0);
    EXPECT_TRUE(showsAt(QStringLiteral("/"), "home-body"));
}

/// Leaving a route closes the sheets and dialogs of the page it leaves, and
/// their callers hear "dismissed", as a user's cancel would tell them.
TEST_F(SessionRootView, ASignOutClosesTheSheetAndDialogOfThePageItLeaves)
{
    openApplication();
    ASSERT_NO_FATAL_FAILURE(signIn());
    view->router().pushLocation(QStringLiteral("/mine/tools"));
    ASSERT_TRUE(showsAt(QStringLiteral("/mine/tools"), "tools-list"));
    ToolsModel* tools = modelOf<ToolsModel>("tools-list");
    ASSERT_TRUE(tools);
    tools->activate(QStringLiteral("about"));
    ASSERT_TRUE(waitUntil([&] { return shown("tools-sheet-about") != nullptr; }));
    QPointer<QObject> about = SheetService::instance()->model();
    ASSERT_TRUE(about);
    auto picking = tools->pickBrandColor();
    ASSERT_TRUE(waitUntil([&] { return shown("brand-preview") != nullptr; }));

    ASSERT_NO_FATAL_FAILURE(signOut());
    EXPECT_TRUE(waitUntil([&] { return picking.isReady(); })) << "the colour dialog's caller goes on";
    EXPECT_FALSE(view->holders().get(brandColorProvider).state().has_value()) << "a dismissal changes nothing";
    EXPECT_TRUE(waitUntil([&] {
        return !DialogService::instance()->open() && !SheetService::instance()->open() && !shown("brand-preview")
            && !shown("tools-sheet-about") && !shown("sheet-panel");
    }));
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return about.isNull();
    })) << "the About sheet's page went with it";
    EXPECT_TRUE(shown("login-layout"));
}

/// The application's own question is not its page's: a route change under
/// the disclaimer closes the sign-in page's sheet and leaves the disclaimer.
TEST_F(SessionRootView, TheDisclaimerOutlivesARouteChangeThePagesSheetDoesNot)
{
    Config config = globalState().config();
    config.appSetting.disclaimerAccepted = false;
    globalState().setConfig(config);
    openApplication();
    MessageDialogModel* disclaimer = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            disclaimer = qobject_cast<MessageDialogModel*>(DialogService::instance()->model());
            return disclaimer && disclaimer->title() == QStringLiteral("Disclaimer");
        },
        20s));
    LoginPageModel* login = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            login = modelOf<LoginPageModel>("login-layout");
            return login && login->mailLoginVisible();
        },
        30s));
    login->openMailLogin(window->width());
    ASSERT_TRUE(waitUntil([&] { return SheetService::instance()->open() && shown("mail-login-send"); }));

    login->openRegister();
    ASSERT_TRUE(waitUntil([&] { return view->router().location() == QStringLiteral("/register"); }));
    EXPECT_TRUE(waitUntil([&] { return !SheetService::instance()->open() && !shown("mail-login-send"); }));
    settle();
    EXPECT_EQ(DialogService::instance()->model(), disclaimer);
    EXPECT_TRUE(DialogService::instance()->closeFor(disclaimer, true));
    EXPECT_TRUE(waitUntil([&] { return globalState().config().appSetting.disclaimerAccepted; }));
}

/// The system back leaves the top page, but not while the page blocks it: a
/// search in progress takes the back to end itself, and the window's back
/// block holds meanwhile.
TEST_F(SessionRootView, ABlockedRouteIgnoresTheBackAndAnUnblockedOnePops)
{
    openApplication();
    ASSERT_NO_FATAL_FAILURE(signIn());
    view->router().pushLocation(QStringLiteral("/mine/tools/logs"));
    ASSERT_TRUE(waitUntil([&] { return shown("scaffold-search-button") != nullptr; }));
    // The page slides in: tap once it has come to rest.
    settle();
    spin(std::chrono::milliseconds(400));
    quick::tapAt(*window, quick::centreOf(*shown("scaffold-search-button")), 100);
    ASSERT_TRUE(waitUntil([&] { return shown("scaffold-search") != nullptr; }));
    const auto& blocked = view->holders().get(backBlockProvider);
    ASSERT_TRUE(waitUntil([&] { return blocked.state() && view->router().backBlocked(); }))
        << "the search sets the back block";

    view->router().back();
    EXPECT_EQ(view->router().location(), QStringLiteral("/mine/tools/logs"));
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(shown("scaffold-search")) << "Esc ends the search";
    EXPECT_EQ(view->router().location(), QStringLiteral("/mine/tools/logs"));
    ASSERT_TRUE(waitUntil([&] { return !blocked.state() && !view->router().backBlocked(); }));

    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return view->router().location() == QStringLiteral("/mine") && branchPage(3); }));
}

/// A page's own pop-up (the chain page's node picker) takes the back first:
/// Esc closes it and leaves the page where it is; the next Esc leaves the page.
TEST_F(SessionRootView, APagesPopupTakesTheBackBeforeThePage)
{
    openApplication();
    ASSERT_NO_FATAL_FAILURE(signIn());
    view->router().pushLocation(QStringLiteral("/proxy-chain"));
    ASSERT_TRUE(waitUntil([&] { return shown("chain-back") != nullptr; }));
    settle();
    spin(std::chrono::milliseconds(400));
    quick::tapAt(*window, quick::centreOf(*shown("chain-slot-entry")), 100);
    ASSERT_TRUE(waitUntil([&] { return shown("picker-add-node") != nullptr; }));
    settle();

    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return shown("picker-add-node") == nullptr; })) << "Esc closes the picker";
    EXPECT_EQ(view->router().location(), QStringLiteral("/proxy-chain"));
    settle();
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return view->router().location() != QStringLiteral("/proxy-chain"); }))
        << "the next Esc leaves the page";
}

/// While the payment waiting overlay shows, the system back leaves the page
/// under it where it is (the payment's result is that page's to show and
/// act on); once the overlay has gone, the back leaves the page again.
TEST_F(SessionRootView, TheBackLeavesNoPageWhileThePaymentOverlayShows)
{
    openApplication();
    ASSERT_NO_FATAL_FAILURE(signIn());
    view->router().pushLocation(QStringLiteral("/proxy-chain"));
    ASSERT_TRUE(waitUntil([&] { return shown("chain-back") != nullptr; }));
    settle();
    spin(std::chrono::milliseconds(400));

    auto* overlay = PaymentWaitingManager::instance();
    overlay->show([] {}, [] {}, QStringLiteral("T1"));
    settle();
    for (const Qt::Key key : { Qt::Key_Escape, Qt::Key_Back, Qt::Key_Escape }) {
        pressKey(key);
        spin(std::chrono::milliseconds(100));
        EXPECT_EQ(view->router().location(), QStringLiteral("/proxy-chain")) << "key " << key;
    }
    EXPECT_NE(overlay->overlay(), nullptr);

    overlay->hide();
    settle();
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return view->router().location() != QStringLiteral("/proxy-chain"); }))
        << "with the overlay gone, Esc leaves the page";
}

/// Every page a button of the home or of the tools page opens, with the
/// program's own pages: it shows its title (the route's, in the interface
/// language, never the route's name) and a back button a screen reader
/// finds, which leads to the page it was opened from.
TEST_F(SessionRootView, EveryPageAButtonOpensHasItsTitleAndAWayBack)
{
    openApplication();
    ASSERT_NO_FATAL_FAILURE(signIn());
    accessible::Active active;
    Router& router = view->router();
    const auto showsText = [this](const QString& text) {
        std::vector<QQuickItem*> todo { window->contentItem() };
        while (!todo.empty()) {
            QQuickItem* item = todo.back();
            todo.pop_back();
            if (!item->isVisible())
                continue;
            if (item->property("text").toString() == text)
                return true;
            for (QQuickItem* child : item->childItems())
                todo.push_back(child);
        }
        return false;
    };
    const struct {
        const char* location;
        const char* from;
    } pages[] = {
        { "/mine/tools", "/mine" },
        { "/mine/tools/connections", "/mine/tools" },
        { "/mine/tools/logs", "/mine/tools" },
        { "/mine/tools/rules", "/mine/tools" },
        { "/proxy-chain", "/mine/tools" },
        { "/mine/tools/unlock-check", "/mine/tools" },
        { "/subscription", "/" },
        { "/proxies", "/" },
        { "/plans/purchase", "/" },
    };
    const QString back = Localization::instance().t(QStringLiteral("back"));
    for (const auto& page : pages) {
        const QString location = QString::fromLatin1(page.location);
        const QString from = QString::fromLatin1(page.from);
        SCOPED_TRACE(page.location);
        const RouteDef* route = routeForPath(location);
        ASSERT_TRUE(route);
        const QString title = Localization::instance().t(routeTitleKey(route->name));

        router.go(from == QLatin1String("/mine/tools") ? QStringLiteral("/mine") : from);
        if (from == QLatin1String("/mine/tools"))
            router.pushLocation(from);
        settle();
        if (location == QLatin1String("/plans/purchase"))
            detachTask(router.push(location, QVariantMap { { QStringLiteral("planId"), 1 } }));
        else
            router.pushLocation(location);
        ASSERT_TRUE(waitUntil([&] { return router.location() == location && showsText(title); }, 10s))
            << "the page shows \"" << title.toStdString() << "\", at " << router.location().toStdString();
        EXPECT_FALSE(showsText(route->name));
        spin(500ms);
        const auto backs = accessible::nodes(*window, QAccessible::Button, back);
        ASSERT_EQ(backs.size(), 1) << "one way back";
        EXPECT_TRUE(accessible::act(backs.first()));
        EXPECT_TRUE(waitUntil([&] { return router.location() == from; })) << router.location().toStdString();
        settle();
        spin(500ms);
    }
}

/// The test address of the basic settings, opened from the tools page as a
/// user does: the page's check answers in the dialog, and a new address is
/// saved to the configuration.
TEST_F(SessionRootView, ANewTestAddressIsSavedThroughTheBasicSettingsDialog)
{
    openApplication();
    ASSERT_NO_FATAL_FAILURE(signIn());
    view->router().go(QStringLiteral("/mine"));
    view->router().pushLocation(QStringLiteral("/mine/tools"));
    ASSERT_TRUE(showsAt(QStringLiteral("/mine/tools"), "tools-list"));
    ToolsModel* tools = modelOf<ToolsModel>("tools-list");
    ASSERT_TRUE(tools);
    tools->activate(QStringLiteral("basicConfig"));
    ASSERT_TRUE(waitUntil([&] { return shown("network-row-testUrl") != nullptr; }));
    settle();
    spin(500ms);
    // What a tap on the row runs (the row may lie below the sheet's fold).
    QMetaObject::invokeMethod(shown("network-row-testUrl"), "activate");
    InputDialogModel* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = qobject_cast<InputDialogModel*>(DialogService::instance()->model());
        return dialog && shown("outlined-field-input");
    }));
    settle();
    QQuickItem* field = shown("outlined-field-input");
    field->setProperty("text", QStringLiteral("word"));
    EXPECT_EQ(dialog->errorText(), Localization::instance().t(QStringLiteral("invalidUrl")));
    field->setProperty("text", QStringLiteral("https://example.com/generate_204"));
    EXPECT_EQ(dialog->errorText(), QString());
    quick::tapAt(*window, quick::centreOf(*shown("input-dialog-submit")), 100);
    ASSERT_TRUE(waitUntil([&] { return !DialogService::instance()->open(); }));
    EXPECT_TRUE(waitUntil([&] {
        return view->holders().get(appSettingProvider).state().testUrl
            == QStringLiteral("https://example.com/generate_204");
    }));
    SheetService::instance()->dismiss();
    settle();
}

} // namespace kestivo::test
