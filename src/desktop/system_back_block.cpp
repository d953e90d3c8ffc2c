/*
 * Follows the item in and out of windows and calls the shell's block or unblock function one frame
 * after each change. m_window and m_blocked remember which window still has a block to be lifted.
 */
#include "desktop/system_back_block.h"

#include <QQuickWindow>

#include <memory>

namespace kestivo {

namespace {
BackBlockControl& control()
{
    static BackBlockControl instance;
    return instance;
}
} // namespace

SystemBackBlock::SystemBackBlock(QQuickItem* parent)
    : QQuickItem(parent)
{ }

SystemBackBlock::~SystemBackBlock()
{
    if (m_blocked)
        afterNextFrame(m_window, false);
}

void SystemBackBlock::setControl(BackBlockControl value)
{
    control() = std::move(value);
}

void SystemBackBlock::afterNextFrame(QQuickWindow* window, bool block)
{
    // Captures only the flag, not the item, so the unblocking queued by the destructor still works
    // once the item is gone.
    const auto run = [block] {
        const auto& fn = block ? control().backBlock : control().unBackBlock;
        if (fn)
            fn();
    };
    if (!window) {
        run();
        return;
    }
    // One frame later, on the UI thread; the connection goes after one use.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::afterAnimating, window, [connection, run] {
        QObject::disconnect(*connection);
        run();
    });
    // An idle window draws no frame by itself; without this request the callback could wait
    // indefinitely.
    window->update();
}

void SystemBackBlock::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange)
        return;
    // Moving straight to another window lifts the old block first, and the code below then sets
    // one for the new window.
    if (m_blocked && m_window != data.window) {
        afterNextFrame(m_window, false);
        m_blocked = false;
    }
    m_window = data.window;
    if (m_window && !m_blocked) {
        afterNextFrame(m_window, true);
        m_blocked = true;
    }
}

} // namespace kestivo
