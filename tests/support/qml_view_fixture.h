#pragma once

// One QML view at a time in a real window on the offscreen platform, under
// the classic skin in the light theme; fails the test on any QML warning.

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace kestivo::test {

class QmlViewFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Builds `body` (QML after the usual imports) as the window's content,
    /// filling the window. Returns the root item, or null with a failure.
    QQuickItem* load(const QByteArray& body, QSize size = QSize(420, 760));
    /// Runs the event loop for a while (animations, deferred deletions).
    static void settle(int ms = 100);
    /// The first item named `objectName` in the item tree, or null.
    QQuickItem* find(const char* objectName) const;
    /// A press and release in the middle of an item.
    void tap(QQuickItem* item);
    void tapAt(QPointF at);
    /// Key presses and releases sent to the window's focus item.
    void typeText(const QString& text);
    void pressKey(Qt::Key key);
    /// Saves the window under build-*/grabs/<name>.png.
    void grab(const QString& name);
    /// The warnings gathered so far (cleared by the caller when expected).
    static QStringList& warnings();

    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
};

} // namespace kestivo::test
