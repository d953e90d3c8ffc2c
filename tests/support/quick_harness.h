#pragma once

// What every offscreen QML test needs around its window: QML warnings
// gathered so a test can fail on them, an engine that finds the project's
// modules, an event loop run for a while, items found by name, taps and
// grabs saved under build-*/grabs.

#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <memory>

namespace kestivo::test::quick {

/// The warnings gathered since the last startGathering().
QStringList& warnings();
/// Clears the list and gathers Qt's warnings (not debug or info lines).
void startGathering();
void stopGathering();

/// An engine importing the project's modules whose QML errors are gathered.
std::unique_ptr<QQmlEngine> makeEngine();

/// Runs the event loop for ms, deferred deletions included.
void settle(int ms);

enum class Visibility { any, visibleOnly };
/// Breadth-first through the item tree (items made by repeaters and loaders
/// are reached too).
QQuickItem* findItem(QQuickItem* from, const QString& objectName, Visibility visibility = Visibility::any);
int countItems(QQuickItem* from, const QString& objectName, Visibility visibility = Visibility::any);

/// A press and release at a scene point, then settle(settleMs).
void tapAt(QQuickWindow& window, QPointF at, int settleMs);
QPointF centreOf(const QQuickItem& item);
/// A press at `from`, moves in `steps` even steps 16 ms apart to `to` and a
/// release there, then settle(settleMs): a finger's swipe.
void dragAlong(QQuickWindow& window, QPointF from, QPointF to, int steps, int settleMs);

/// Saves the window under build-*/grabs/<name>.png; a failed grab fails the test.
void saveGrab(QQuickWindow& window, const QString& name);

} // namespace kestivo::test::quick
