#pragma once

// Takes the keyboard away from the item that holds it, as a tap beside a
// text field would: the field (and the focus scopes around it) let go, so
// typed keys no longer reach a view the user has left, e.g. a field under a
// dialog that just closed.

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static KeyboardFocus* create(QQmlEngine*, QJSEngine*);

    /// In the window of that item, at once.
    Q_INVOKABLE static void remove(QQuickItem* inWindow);
    /// In that window a moment later (after the current event), when it
    /// still exists: for a view on its way out, whose going may still move
    /// the focus.
    Q_INVOKABLE static void removeSoon(QQuickWindow* window);
    static void remove(QQuickWindow* window);

private:
    KeyboardFocus() = default;
};

} // namespace kestivo
