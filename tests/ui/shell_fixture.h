#pragma once

// A real window on the offscreen platform holding the overlay host and the
// route host, as the application places them; fails a test on any QML
// warning.

#include "ui/router.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace kestivo::test {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs the event loop for a while (animations, deferred deletions).
    static void settle(int ms = 400);
    QQuickItem* find(const char* objectName) const;
    /// A press and release in the middle of an item.
    void tap(QQuickItem* item);
    void tapAt(QPointF at);
    /// A tap near the window's top-left corner, outside any dialog.
    void tapOutside();
    /// Saves the window under build-ci/grabs/<name>.png.
    void grab(const QString& name);

    Router router { nullptr };
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
};

} // namespace kestivo::test
