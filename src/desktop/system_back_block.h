#pragma once

// Suspends the window's close and back handling while it is shown: the
// block is set after the first frame that follows its insertion and cleared
// after the first frame that follows its removal, so a close request in the
// same frame as the removal is still ignored.

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

/// The shell's back-block switch.
struct BackBlockControl {
    std::function<void()> backBlock;
    std::function<void()> unBackBlock;
};

class SystemBackBlock : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SystemBackBlock(QQuickItem* parent = nullptr);
    ~SystemBackBlock() override;

    /// The shell installs its switch once at start.
    static void setControl(BackBlockControl control);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void afterNextFrame(QQuickWindow* window, bool block);

    QPointer<QQuickWindow> m_window;
    bool m_blocked = false;
};

} // namespace kestivo
