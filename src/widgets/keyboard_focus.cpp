#include "widgets/keyboard_focus.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace kestivo {

KeyboardFocus* KeyboardFocus::create(QQmlEngine*, QJSEngine*)
{
    auto* instance = new KeyboardFocus();
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::JavaScriptOwnership);
    return instance;
}

void KeyboardFocus::remove(QQuickItem* inWindow)
{
    if (inWindow)
        remove(inWindow->window());
}

void KeyboardFocus::removeSoon(QQuickWindow* window)
{
    if (!window)
        return;
    QTimer::singleShot(0, window, [window = QPointer<QQuickWindow>(window)] { remove(window.data()); });
}

void KeyboardFocus::remove(QQuickWindow* window)
{
    if (!window)
        return;
    QQuickItem* content = window->contentItem();
    // Each step lets go of one level: the item, then the focus scope that
    // took the active focus from it, up to the window's own content.
    for (int level = 0; level < 64; ++level) {
        QQuickItem* holder = window->activeFocusItem();
        if (!holder || holder == content)
            return;
        holder->setFocus(false);
        if (window->activeFocusItem() == holder)
            break;
    }
    content->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace kestivo
