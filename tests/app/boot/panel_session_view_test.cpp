// The session over the real root and application view, with the stand-in
// panel as a process of its own: the panel ending a running session, and the
// mail-link sign-in of an account other than the typed address.

#include "account/config/board_config.h"
#include "account/config/config_settings.h"
#include "account/panel/panel_providers.h"
#include "account/providers/session_holders.h"
#include "account/services/api_fallback_injector.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/oss_mode_manager.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/app_entry.h"
#include "app/boot/application_view.h"
#include "app/boot/bootstrap_gate.h"
#include "app/import/profile_import_provider.h"
#include "boardsdk/app_token_storage.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/token_manager.h"
#include "common/api_fallback.h"
#include "common/boot_diagnostics.h"
#include "common/build_values.h"
#include "common/json.h"
#include "common/security/data_protection.h"
#include "common/security/profile_key.h"
#include "common/security/secure_storage.h"
#include "common/storage/key_value_store.h"
#include "core/facade/mihomo_core.h"
#include "desktop/desktop_env_fixture.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"
#include "support/stand_in_panel.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "views/home/account_home_model.h"
#include "views/signin/login_page_model.h"
#include "views/signin/mail_login_sheet_model.h"
#include "widgets/sheet_service.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <vector>

namespace kestivo::test {

namespace {

using namespace std::chrono_literals;

const QString kDemo = QStringLiteral("demo@kestivo.test");
const QString kTrial = QStringLiteral("trial@kestivo.test");

QStringList g_messages;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The offscreen platform says what it cannot do; that is no fault of ours.
    // Nor is the test runner's environment, which has no runtime directory.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith("This plugin does not support")
        && !text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
        g_messages.append(text);
}

void settle()
{
    spin(100ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spin(50ms);
}

/// The stand-in panel on a free loopback port; its mailed login codes are
/// bare 32-digit hexadecimal, as a link carries them.
class StandInPanel {
public:
    StandInPanel()
    {
        m_port = startStandInPanel(m_process, { "--port", "0", "--hex-mail-link-codes" });
        if (m_port == 0)
            ADD_FAILURE() << "stand-in panel did not start: " << m_process.readAllStandardError().toStdString();
    }
    ~StandInPanel()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    int port() const { return m_port; }
    QString url(const QString& path = {}) const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path; }
    /// GET, or POST with a body, the event loop running meanwhile.
    Json call(const QString& pathAndQuery, const Json& body = {}) const
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkRequest request { QUrl(url(pathAndQuery)) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply
            = body.is_null() ? manager.get(request) : manager.post(request, QByteArray::fromStdString(body.dump()));
        waitUntil([&] { return reply->isFinished(); }, 10s);
        const QByteArray answer = reply->readAll();
        delete reply;
        return Json::parse(answer.toStdString(), nullptr, false);
    }

private:
    QProcess m_process;
    int m_port = 0;
};

/// The first visible item of the name, or a parent of it, whose view model
/// is a Model.
template <typename Model> Model* modelOf(QQuickWindow& window, const char* objectName)
{
    for (QQuickItem* found : window.findChildren<QQuickItem*>(objectName)) {
        if (!found->isVisible())
            continue;
        for (QQuickItem* item = found; item; item = item->parentItem())
            if (auto* model = qvariant_cast<Model*>(item->property("model")))
                return model;
    }
    return nullptr;
}

/// The real root view over the real application view, whose remote
/// configuration names the stand-in as its one panel.
class PanelSessionView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(panel.port(), 0);
        qputenv("TMPDIR", env.path().toUtf8());
        BootDiagnostics::resetForTests();
        g_messages.clear();
        qInstallMessageHandler(collect);

        const Json self = panel.url().toStdString();
        const Json document {
            { "panelType", "v2board" },
            { "panels", { { "v2board", Json::array({ { { "url", self }, { "description", "stand-in" } } }) } } },
            { "features", { { "mail_login_enabled", true } } },
        };
        panel.call(QStringLiteral("/_sim/oss-document"), Json { { "document", document } });

        KeyValueStore::setShared(KeyValueStore::open(env.path("prefs.json")));
        account::AccountStorageProviders::overrideStorage(
            std::make_shared<account::SharedPrefsStorage>(KeyValueStore::shared()));
        // The token and the user's key go to a secret store, here one in memory.
        SecureStorage::setInstance(std::make_shared<MemorySecureStorage>());
        DataProtection::instance().resetForTests();
        ProfileKey::resetForTests();
        boardsdk::TokenManager::setStorage(std::make_shared<boardsdk::AppTokenStorage>());
        // Nothing beyond the stand-in: no routing backend, no other object storage.
        auto& values = BuildValues::instance();
        values.set(QStringLiteral("XOR_KEY"), QStringLiteral("Session-Key_0123456789abcdefghij"));
        values.set(QStringLiteral("PANEL_TYPE"), QStringLiteral("v2board"));
        values.set(QStringLiteral("ROUTING_BACKEND_URL"), QString());
        values.set(QStringLiteral("ROUTING_BACKEND_KEY"), QString());
        for (int i = 1; i <= 4; ++i)
            values.remove(QStringLiteral("OSS_URL_%1").arg(i));
        account::OssModeManager::currentMode = 0;
        account::BoardConfig::reset();
        ApiFallback::resetForTests();
        // The panel side starts once per process: this view's start is a new one.
        resetPanelStart();

        Config config = AppBootstrap::fallbackConfig();
        config.appSetting.disclaimerAccepted = true;
        globalState().setConfig(config);
        globalState().setAppState(AppBootstrap::createInitialAppState(12));
        globalState().setPackageInfo(AppBootstrap::fallbackPackageInfo());

        BootstrapGate::Steps steps;
        steps.initAccountServices = [this]() -> QCoro::Task<> {
            account::ConfigSettings settings = account::ConfigSettings::fallback();
            settings.provider = QStringLiteral("v2board");
            settings.remoteConfig.sources << account::RemoteSourceConfig {
                QStringLiteral("stand-in"), panel.url(QStringLiteral("/oss/custom.json")), {}, {}, {}
            };
            co_await account::BoardConfig::initialize(settings);
        };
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
        BootstrapGate::setCurrent(nullptr);
        gate.reset();
        account::BoardSdkProvider::instance().invalidate();
        boardsdk::BoardSDK::instance().dispose();
        account::BoardConfig::reset();
        resetPanelStart();
        boardsdk::TokenManager::setStorage(nullptr);
        DataProtection::instance().resetForTests();
        SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>());
        KeyValueStore::setShared(nullptr);
        account::AccountStorageProviders::resetForTests();
        settle();
        qInstallMessageHandler(nullptr);
        qunsetenv("TMPDIR");
        EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join(u'\n').toStdString();
    }
    static void resetPanelStart()
    {
        const auto init = account::initializationProvider();
        init->resetReachableDomains();
        init->source()->set(account::InitializationState {});
        account::BoardSdkProvider::instance().invalidate();
        account::BoardSdkProvider::instance().setDomainState(init);
    }
    /// Runs the gate until the sign-in page shows over a panel side that is up.
    void openSignIn()
    {
        await(gate->run());
        ASSERT_TRUE(waitUntil([&] { return window->findChild<QQuickItem*>("application-content") != nullptr; }));
        settle();
        ASSERT_TRUE(shows(QStringLiteral("/login"), "login-layout"));
        ASSERT_TRUE(waitUntil(
            [] { return account::initializationProvider()->state().status == account::InitializationStatus::ready; },
            30s))
            << account::initializationProvider()->state().errorMessage.value_or(QString()).toStdString();
        page = modelOf<LoginPageModel>(*window, "login-layout");
        ASSERT_TRUE(page);
    }
    /// Waits until the route host shows the location with the item named visible.
    bool shows(const QString& location, const char* item, std::chrono::milliseconds timeout = 20s)
    {
        return waitUntil(
            [&] {
                if (view->router().location() != location)
                    return false;
                // A page going away may still hold an item of the same name.
                for (QQuickItem* found : window->findChildren<QQuickItem*>(item))
                    if (found->isVisible())
                        return true;
                return false;
            },
            timeout);
    }
    account::BoardUserAuthNotifier& session() const { return view->holders().get(account::boardUserAuthProvider); }

    ScopedDesktopEnv env;
    StandInPanel panel;
    QQmlApplicationEngine engine;
    std::unique_ptr<ApplicationView> view;
    std::unique_ptr<BootstrapGate> gate;
    QQuickWindow* window = nullptr;
    QPointer<LoginPageModel> page;
};

/// The message dialog on top when it is the expiry dialog.
MessageDialogModel* expiryDialogOnTop()
{
    auto* model = qobject_cast<MessageDialogModel*>(DialogService::instance()->model());
    return model && model->title() == QStringLiteral("Login Expired") ? model : nullptr;
}

} // namespace

/// The panel ends the sessions of the account while the user is signed in
/// (it answers every request of the old token with 403): the next request
/// ends the session, and the sign-in page tells the user why, once.
TEST_F(PanelSessionView, APanelEndingTheSessionLeavesTheUserOnSignInWithTheExpiryDialogOnce)
{
    ASSERT_NO_FATAL_FAILURE(openSignIn());
    page->setEmail(kDemo);
    page->setPassword(QStringLiteral("demo-pass-1"));
    page->submit();
    ASSERT_TRUE(shows(QStringLiteral("/"), "home-body", 30s));
    AccountHomeModel* home = modelOf<AccountHomeModel>(*window, "home-body");
    ASSERT_TRUE(home);
    ASSERT_TRUE(waitUntil([&] { return home->shown(); }));
    settle();

    QSet<QObject*> expiryDialogs;
    QObject watch;
    QObject::connect(DialogService::instance(), &DialogService::dialogChanged, &watch, [&] {
        if (MessageDialogModel* dialog = expiryDialogOnTop())
            expiryDialogs.insert(dialog);
    });
    panel.call(QStringLiteral("/_sim/revoke?email=demo%40kestivo.test"));
    // The window comes back to the front: the home refreshes the account,
    // and the panel refuses each of the old token's requests.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);

    ASSERT_TRUE(shows(QStringLiteral("/login"), "login-layout", 30s));
    EXPECT_FALSE(session().state().isAuthenticated);
    ASSERT_TRUE(waitUntil([] { return expiryDialogOnTop() != nullptr; }, 10s));
    MessageDialogModel* dialog = expiryDialogOnTop();
    EXPECT_EQ(dialog->message(), QStringLiteral("Your login session has expired. Please login again to continue."));
    EXPECT_EQ(dialog->confirmText(), QStringLiteral("Login Again"));
    EXPECT_TRUE(dialog->cancelText().isEmpty());
    EXPECT_FALSE(DialogService::instance()->dismissible());
    spin(1s);
    EXPECT_EQ(expiryDialogs.size(), 1);

    // "Login Again" leaves the user on the sign-in page, with no second one.
    EXPECT_TRUE(DialogService::instance()->closeFor(dialog, true));
    spin(1s);
    EXPECT_EQ(expiryDialogOnTop(), nullptr);
    EXPECT_EQ(view->router().location(), QStringLiteral("/login"));
    EXPECT_EQ(expiryDialogs.size(), 1);
}

/// The address typed in the mail-link sheet is where the link goes, not who
/// signs in: the code signs in the account it was mailed to, and that
/// account's address is the one the session keeps and shows.
TEST_F(PanelSessionView, AMailLinkSignInKeepsTheAccountItsCodeSignsIn)
{
    ASSERT_NO_FATAL_FAILURE(openSignIn());
    ASSERT_TRUE(page->mailLoginVisible());
    page->setEmail(kDemo);
    page->openMailLogin(400);
    QPointer<MailLoginSheetModel> sheet;
    ASSERT_TRUE(waitUntil([&] {
        sheet = qobject_cast<MailLoginSheetModel*>(SheetService::instance()->model());
        return sheet && modelOf<MailLoginSheetModel>(*window, "mail-login-email") == sheet;
    }));
    EXPECT_EQ(sheet->email(), kDemo);
    sheet->send();
    ASSERT_TRUE(waitUntil([&] { return sheet && sheet->sent(); }, 20s));

    // The link pasted is one the panel mailed to another account.
    panel.call(QStringLiteral("/api/v1/passport/auth/loginWithMailLink"), Json { { "email", kTrial.toStdString() } });
    const QString link = QString::fromStdString(
        panel.call(QStringLiteral("/_sim/mailbox?email=trial%40kestivo.test")).value("link", std::string()));
    ASSERT_FALSE(link.isEmpty());
    sheet->setLink(link);
    sheet->submit();

    ASSERT_TRUE(shows(QStringLiteral("/"), "home-body", 30s));
    EXPECT_EQ(session().state().email, kTrial);
    const auto& user = view->holders().get(account::userInfoProvider).state();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, kTrial);
    EXPECT_EQ(await(account::AccountStorageProviders::storageService().getUserEmail()).data(), kTrial);
    // The sheet closed with the sign-in; its model goes once the slide-out
    // that still shows it is over. The account's subscription comes in
    // behind the home: the test ends once it is in, not halfway.
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }, 5s));
    const auto& imports = view->holders().get(profileImportProvider);
    EXPECT_TRUE(waitUntil([&] { return imports.state().lastResult && !imports.state().isImporting; }, 60s));
}

} // namespace kestivo::test
