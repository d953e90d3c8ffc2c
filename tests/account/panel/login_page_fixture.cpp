/*
 * Puts a sign-in page in a real window over scripted collaborators and takes it down again. SetUp
 * builds the storage, the session and the settings chain, deps() binds them to a page model, and
 * show() hands that model to showPage(), which loads the QML. The session and the diagnosis both
 * suspend on completers, so a page stays in its waiting state until the test completes them. QML
 * warnings are gathered from before the engine exists until TearDown, which fails the test if
 * there are any.
 */
#include "login_page_fixture.h"

#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "common/storage/key_value_store.h"
#include "state/holders/app_config_notifier.h"
#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlComponent>

namespace kestivo::test {

QCoro::Task<bool> ScriptedSession::login(QString email, QString password)
{
    calls << email + u'|' + password;
    loadingNow = true;
    // A copy of the pointer keeps this completer alive if the test puts a new one in `answer`
    // during the wait.
    auto pending = answer;
    const bool ok = co_await pending->future();
    loadingNow = false;
    co_return ok;
}

void LoginPageFixture::SetUp()
{
    PanelFixture::SetUp();
    storage = std::make_shared<account::BoardStorageService>(std::make_shared<account::SharedPrefsStorage>(store));
    session = std::make_shared<ScriptedSession>();
    makeNotifiers();
    prefs = std::make_unique<Preferences>(KeyValueStore::open(home.filePath(QStringLiteral("app-prefs.json"))));
    prefs->setPlatformIsDark([] { return false; });
    // Each object from here on is built on a reference to the one before, so the order is fixed.
    bootstrap = std::make_unique<AppBootstrap>(*prefs);
    global = std::make_unique<GlobalState>(*bootstrap);
    global->setConfig(AppBootstrap::fallbackConfig());
    global->setAppState(AppBootstrap::createInitialAppState(10));
    holders = std::make_unique<HolderContainer>(*global);
}

void LoginPageFixture::TearDown()
{
    // The items go first, while the engine, the window and the model they refer to still exist.
    root.reset();
    engine.reset();
    window.reset();
    shown.reset();
    holders.reset();
    settle(50);
    quick::stopGathering();
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    // Checked after the page is destroyed, so a warning raised by the destruction counts too.
    EXPECT_TRUE(quick::warnings().isEmpty()) << quick::warnings().join(u'\n').toStdString();
    quick::warnings().clear();
    PanelFixture::TearDown();
}

LoginPageDeps LoginPageFixture::deps()
{
    return LoginPageDeps {
        .init = init,
        .storage = storage,
        .modes = nullptr,
        .session = session,
        .diagnose = [this]() -> QCoro::Task<NetDiagnosis> {
            // Counted at the call, not at the answer, so a test can wait for the count to know
            // that a diagnosis has begun.
            ++diagnoses;
            auto pending = diagnosis;
            co_return co_await pending->future();
        },
        .successToast = [this](const QString& text) { toasts << text; },
        .showFailure = [this](const QString& text) { failures << text; },
        .showExpiryNotice = []() -> QCoro::Task<> { co_return; },
        .supportAvailable = [] { return false; },
        .mailLoginAvailable = [] { return false; },
        // The other pages and the support chat: tests that open them say where.
        .openRegister = []() -> QCoro::Task<> { co_return; },
        .openForgotPassword = []() -> QCoro::Task<> { co_return; },
        .openMailLogin = [](const QString&, double) {},
        .openSupport = [] {},
    };
}

void LoginPageFixture::show(std::unique_ptr<LoginPageModel> owned)
{
    shown = std::move(owned);
    LoginPageModel* model = shown.get();
    model->setLanguages(new LanguageSelectorModel(holders->get(appSettingProvider), model));
    showPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/LoginPage.qml")), model);
}

void LoginPageFixture::showPage(const QUrl& page, QObject* model)
{
    quick::startGathering();
    ZuviUi::overrideIdForTesting(skinId);
    window = std::make_unique<QQuickWindow>();
    window->resize(windowSize);
    engine = quick::makeEngine();
    // The fixture or the test owns the model; without this the QML engine could take it for its
    // own and delete it a second time.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    QQmlComponent component(engine.get(), page);
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // Stays null when creation fails or the root is not an item, which the assertion below
    // reports.
    root.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({ { QStringLiteral("model"), QVariant::fromValue(model) } })));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // Sets only the visual parent; `root` still owns the item.
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    settle();
}

void LoginPageFixture::settle(int ms)
{
    quick::settle(ms);
}

QQuickItem* LoginPageFixture::find(const char* objectName) const
{
    // A hidden item gives nullptr just as a missing one does, which is how tests check that a
    // banner is gone.
    return quick::findItem(root.get(), QString::fromLatin1(objectName), quick::Visibility::visibleOnly);
}

void LoginPageFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    quick::tapAt(*window, quick::centreOf(*item), 50);
}

void LoginPageFixture::grab(const QString& name)
{
    quick::saveGrab(*window, name);
}

void LoginPageFixture::grabBoth(const QString& name)
{
    // Ends in the light theme, whichever was set before.
    grab(name + QStringLiteral("-light"));
    Theme::instance()->setDark(true);
    settle(50);
    grab(name + QStringLiteral("-dark"));
    Theme::instance()->setDark(false);
    settle(50);
}

} // namespace kestivo::test
