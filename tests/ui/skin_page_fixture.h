#pragma once

// A skin's page in a real window on the offscreen platform, over the state
// layer: QML given as text, helpers to find, tap and grab, and a failure on
// any QML warning.

#include "ui/home_state_fixture.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace kestivo::test {

class SkinPageFixture : public HomeStateFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Builds qml (imports included) as the window's content.
    void load(const QByteArray& qml);
    static void settle(int ms = 300);
    /// The first visible item with the name.
    QQuickItem* find(const char* objectName) const;
    int count(const char* objectName) const;
    void tap(QQuickItem* item);
    /// Saves the window under build-ci/grabs/<name>.png.
    void grab(const QString& name);

    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickItem> root;
};

} // namespace kestivo::test
