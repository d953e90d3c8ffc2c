#include "ui/shell_fixture.h"

#include "support/async_test.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QTimer>

namespace kestivo::test {

namespace {

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(text);
}

} // namespace

void ShellFixture::SetUp()
{
    g_warnings.clear();
    qInstallMessageHandler(collect);
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    Theme::instance()->setDark(false);
    Router::setCurrent(&router);

    window = std::make_unique<QQuickWindow>();
    window->resize(420, 760);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& errors) {
        for (const auto& e : errors)
            g_warnings.append(e.toString());
    });
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nimport Kestivo.Ui\n"
                      "OverlayHost { RouteHost { anchors.fill: parent } }",
                      QUrl(QStringLiteral("qrc:/test/Shell.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext())));
    ASSERT_TRUE(root);
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    component.completeCreate();
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
}

void ShellFixture::TearDown()
{
    root.reset();
    engine.reset();
    window.reset();
    settle(50);
    Router::setCurrent(nullptr);
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
}

void ShellFixture::settle(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QQuickItem* ShellFixture::find(const char* objectName) const
{
    // Items made by repeaters and loaders are reached through the item tree.
    const QString name = QString::fromLatin1(objectName);
    QList<QQuickItem*> pending { root.get() };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

void ShellFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    tapAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

void ShellFixture::tapOutside()
{
    tapAt(QPointF(8, 8));
}

void ShellFixture::tapAt(QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &release);
    settle(50);
}

void ShellFixture::grab(const QString& name)
{
    const QString dir = QStringLiteral(KESTIVO_BIN_DIR "/../grabs");
    QDir().mkpath(dir);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
}

} // namespace kestivo::test
