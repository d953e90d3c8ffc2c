/*
 * Shows one QML snippet at a time in a real window and fails the test if any warning is left at
 * the end. SetUp starts the gathering before it makes the window and engine, load() replaces the
 * view, and the input helpers send events straight to the window and then run the event loop so
 * that handlers have finished when they return. TearDown undoes the skin and theme overrides, then
 * checks the list that the quick harness filled.
 */
#include "support/qml_view_fixture.h"

#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlComponent>

namespace kestivo::test {

QStringList& QmlViewFixture::warnings()
{
    return quick::warnings();
}

void QmlViewFixture::SetUp()
{
    quick::startGathering();
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    Theme::instance()->setDark(false);
    Theme::instance()->refresh();
    window = std::make_unique<QQuickWindow>();
    engine = quick::makeEngine();
}

void QmlViewFixture::TearDown()
{
    // The view goes before the engine that made it and the window it sits in. Settling afterwards
    // runs the deferred deletions while warnings are still gathered, so those raised by tearing
    // down count too.
    root.reset();
    engine.reset();
    window.reset();
    settle(30);
    ZuviUi::overrideSkinForTesting(nullptr);
    ZuviUi::overrideIdForTesting(std::nullopt);
    Theme::instance()->setDark(false);
    Theme::instance()->refresh();
    quick::stopGathering();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

QQuickItem* QmlViewFixture::load(const QByteArray& body, QSize size)
{
    root.reset();
    window->resize(size);
    // A leading pragma stays the file's first line.
    QByteArray pragma;
    QByteArray rest = body;
    if (body.startsWith("pragma ")) {
        const qsizetype end = body.indexOf('\n') + 1;
        pragma = body.left(end);
        rest = body.mid(end);
    }
    QQmlComponent component(engine.get());
    component.setData(pragma + "import QtQuick\nimport Kestivo\nimport Kestivo.Ui\n" + rest,
                      QUrl(QStringLiteral("qrc:/test/View.qml")));
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // Creation is split in two so that the item already has its parent and size when
    // completeCreate() runs the Component.onCompleted handlers.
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
    quick::settle(ms);
}

QQuickItem* QmlViewFixture::find(const char* objectName) const
{
    return quick::findItem(window->contentItem(), QString::fromLatin1(objectName));
}

void QmlViewFixture::tap(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    tapAt(quick::centreOf(*item));
}

void QmlViewFixture::tapAt(QPointF at)
{
    quick::tapAt(*window, at, 30);
}

void QmlViewFixture::typeText(const QString& text)
{
    // The key code is 0 and the character travels only as the event's text, which is enough for
    // text input. Handlers that look at the key itself need pressKey().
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
    quick::saveGrab(*window, name);
}

} // namespace kestivo::test
