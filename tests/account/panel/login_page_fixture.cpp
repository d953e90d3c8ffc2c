#include "login_page_fixture.h"

#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "common/storage/key_value_store.h"
#include "providers/app_config_notifier.h"
#include "support/async_test.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QTimer>

namespace kestivo::test {

namespace {

QStringList* g_warnings = nullptr;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (g_warnings && type != QtDebugMsg && type != QtInfoMsg)
        g_warnings->append(text);
}

} // namespace

QCoro::Task<bool> ScriptedSession::login(QString email, QString password)
{
    calls << email + u'|' + password;
    loadingNow = true;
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
    bootstrap = std::make_unique<AppBootstrap>(*prefs);
    global = std::make_unique<GlobalState>(*bootstrap);
    global->setConfig(AppBootstrap::fallbackConfig());
    global->setAppState(AppBootstrap::createInitialAppState(10));
    holders = std::make_unique<HolderContainer>(*global);
}

void LoginPageFixture::TearDown()
{
    root.reset();
    engine.reset();
    window.reset();
    shown.reset();
    holders.reset();
    settle(50);
    if (g_warnings == &warnings) {
        qInstallMessageHandler(nullptr);
        g_warnings = nullptr;
    }
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    PanelFixture::TearDown();
}

LoginPageDeps LoginPageFixture::deps()
{
    LoginPageDeps d;
    d.init = init;
    d.storage = storage;
    d.session = session;
    d.diagnose = [this]() -> QCoro::Task<NetDiagnosis> {
        ++diagnoses;
        auto pending = diagnosis;
        co_return co_await pending->future();
    };
    d.successToast = [this](const QString& text) { toasts << text; };
    d.showFailure = [this](const QString& text) { failures << text; };
    d.supportAvailable = [] { return false; };
    d.mailLoginAvailable = [] { return false; };
    return d;
}

void LoginPageFixture::show(std::unique_ptr<LoginPageModel> owned)
{
    shown = std::move(owned);
    LoginPageModel* model = shown.get();
    model->setLanguages(new LanguageSelectorModel(holders->get(appSettingProvider), model));
    showPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/account/LoginPage.qml")), model);
}

void LoginPageFixture::showPage(const QUrl& page, QObject* model)
{
    g_warnings = &warnings;
    qInstallMessageHandler(collect);
    ZuviUi::overrideIdForTesting(skinId);
    window = std::make_unique<QQuickWindow>();
    window->resize(400, 860);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& errors) {
        for (const auto& e : errors)
            warnings.append(e.toString());
    });
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    QQmlComponent component(engine.get(), page);
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    root.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({ { QStringLiteral("model"), QVariant::fromValue(model) } })));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    settle();
}

void LoginPageFixture::settle(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QQuickItem* LoginPageFixture::find(const char* objectName) const
{
    const QString name = QString::fromLatin1(objectName);
    QList<QQuickItem*> pending { root.get() };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

void LoginPageFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &release);
    settle(50);
}

void LoginPageFixture::grab(const QString& name)
{
    const QString dir = QStringLiteral(KESTIVO_BIN_DIR "/../grabs");
    QDir().mkpath(dir);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
}

} // namespace kestivo::test
