/*
 * Gathers warnings, drives the event loop and sends synthetic mouse input for the offscreen QML
 * tests. Messages from Qt's handler and errors signalled by an engine from makeEngine() end in the
 * one static list behind warnings(), which is shared by the whole process and emptied by
 * startGathering(). The finders share one tree walk, and the input helpers end in settle() so that
 * the effects of the input can be seen on return.
 */
#include "support/quick_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestivo::test::quick {

namespace {

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings().append(text);
}

template <typename Visit> void walk(QQuickItem* from, const QString& name, Visibility visibility, Visit visit)
{
    // Taking from the front and appending children at the back makes the walk breadth-first, so
    // the match nearest to the root comes first. A null start is skipped and simply finds nothing.
    // The visitor returns false to end the walk, as findItem() does, or true to go on, as
    // countItems() does.
    QList<QQuickItem*> pending { from };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (!item)
            continue;
        if (item->objectName() == name && (visibility == Visibility::any || item->isVisible())) {
            if (!visit(item))
                return;
        }
        pending.append(item->childItems());
    }
}

} // namespace

QStringList& warnings()
{
    static QStringList list;
    return list;
}

void startGathering()
{
    warnings().clear();
    qInstallMessageHandler(collect);
}

void stopGathering()
{
    // Null puts back Qt's default handler, not one installed before startGathering(). The list is
    // kept, so it can still be checked after this call.
    qInstallMessageHandler(nullptr);
}

std::unique_ptr<QQmlEngine> makeEngine()
{
    auto engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& errors) {
        for (const auto& e : errors)
            warnings().append(e.toString());
    });
    return engine;
}

void settle(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() does not deliver deferred deletions by itself, so objects released with
        // deleteLater() would otherwise outlive the wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QQuickItem* findItem(QQuickItem* from, const QString& objectName, Visibility visibility)
{
    QQuickItem* found = nullptr;
    walk(from, objectName, visibility, [&](QQuickItem* item) {
        found = item;
        return false;
    });
    return found;
}

int countItems(QQuickItem* from, const QString& objectName, Visibility visibility)
{
    int found = 0;
    walk(from, objectName, visibility, [&](QQuickItem*) {
        ++found;
        return true;
    });
    return found;
}

void tapAt(QQuickWindow& window, QPointF at, int settleMs)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
    settle(settleMs);
}

void dragAlong(QQuickWindow& window, QPointF from, QPointF to, int steps, int settleMs)
{
    // Flickables read the speed from the events' times, not the clock's.
    // The times only grow, and swipes are far enough apart that two presses
    // never count as a double click.
    static quint64 time = 0;
    // A first drag of 3 steps is stamped 5000 for the press, 5016, 5032 and 5048 for the moves and
    // 5064 for the release. That leaves time at 5080, so the next press comes at 10080.
    time += 5000;
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, button, buttons, Qt::NoModifier);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(&window, &event);
        time += 16;
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Counting from 1 to steps makes the last move land exactly on `to`: from y 600 to 300 in 3
    // steps gives 500, 400 and 300, and the release then adds no jump.
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    settle(settleMs);
}

QPointF centreOf(const QQuickItem& item)
{
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
}

void saveGrab(QQuickWindow& window, const QString& name)
{
    const QString dir = QStringLiteral(KESTIVO_BIN_DIR "/../grabs");
    QDir().mkpath(dir);
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
}

} // namespace kestivo::test::quick
