#include "support/qml_view_fixture.h"

#include "support/async_test.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QTimer>

namespace kestivo::test {

namespace {

QStringList& gathered()
{
    static QStringList list;
    return list;
}

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        gathered().append(text);
}

} // namespace

QStringList& QmlViewFixture::warnings()
{
    return gathered();
}

void QmlViewFixture::SetUp()
{
    warnings().clear();
    qInstallMessageHandler(collect);
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    Theme::instance()->setDark(false);
    Theme::instance()->refresh();
    window = std::make_unique<QQuickWindow>();
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& errors) {
        for (const auto& e : errors)
            warnings().append(e.toString());
    });
}

void QmlViewFixture::TearDown()
{
    root.reset();
    engine.reset();
    window.reset();
    settle(30);
    ZuviUi::overrideSkinForTesting(nullptr);
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    Theme::instance()->refresh();
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

QQuickItem* QmlViewFixture::load(const QByteArray& body, QSize size)
{
    root.reset();
    window->resize(size);
    QQmlComponent component(engine.get());
    component.setData("import QtQuick\nimport Kestivo\nimport Kestivo.Ui\n" + body,
                      QUrl(QStringLiteral("qrc:/test/View.qml")));
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    root.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine->rootContext())));
    if (!root) {
        ADD_FAILURE() << "the view is not an item";
        return nullptr;
    }
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    component.completeCreate();
    window->show();
    if (!waitUntil([&] { return window->isExposed(); }))
        ADD_FAILURE() << "the window was never shown";
    settle(30);
    return root.get();
}

void QmlViewFixture::settle(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QQuickItem* QmlViewFixture::find(const char* objectName) const
{
    const QString name = QString::fromLatin1(objectName);
    QList<QQuickItem*> pending { window->contentItem() };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

void QmlViewFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    tapAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

void QmlViewFixture::tapAt(QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &release);
    settle(30);
}

void QmlViewFixture::typeText(const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window.get(), &release);
    }
    settle(20);
}

void QmlViewFixture::pressKey(Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &release);
    settle(20);
}

void QmlViewFixture::grab(const QString& name)
{
    const QString dir = QStringLiteral(KESTIVO_BIN_DIR "/../grabs");
    QDir().mkpath(dir);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
}

} // namespace kestivo::test
