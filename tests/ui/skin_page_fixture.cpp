#include "ui/skin_page_fixture.h"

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

QStringList g_warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(text);
}

} // namespace

void SkinPageFixture::SetUp()
{
    g_warnings.clear();
    qInstallMessageHandler(collect);
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    Theme::instance()->setDark(false);
    window = std::make_unique<QQuickWindow>();
    window->resize(400, 860);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& errors) {
        for (const auto& e : errors)
            g_warnings.append(e.toString());
    });
}

void SkinPageFixture::TearDown()
{
    root.reset();
    engine.reset();
    window.reset();
    settle(50);
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
}

void SkinPageFixture::load(const QByteArray& qml)
{
    QQmlComponent component(engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/SkinPage.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    root.reset(qobject_cast<QQuickItem*>(component.create(engine->rootContext())));
    ASSERT_TRUE(root);
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    settle();
}

void SkinPageFixture::settle(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QQuickItem* SkinPageFixture::find(const char* objectName) const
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

int SkinPageFixture::count(const char* objectName) const
{
    const QString name = QString::fromLatin1(objectName);
    int found = 0;
    QList<QQuickItem*> pending { root.get() };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == name && item->isVisible())
            ++found;
        pending.append(item->childItems());
    }
    return found;
}

void SkinPageFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &release);
    settle(50);
}

void SkinPageFixture::grab(const QString& name)
{
    const QString dir = QStringLiteral(KESTIVO_BIN_DIR "/../grabs");
    QDir().mkpath(dir);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
}

} // namespace kestivo::test
