#pragma once

#include "common/render.h"

#include <QPointer>
#include <QQuickWindow>

namespace kestivo {

/// Frame production of a Qt Quick window. Qt Quick renders nothing for a window
/// that is not exposed, so stopping frames here means handing the scene
/// graph's graphics resources back while the window stays hidden; restoring
/// asks for a fresh frame.
class QuickFrameDispatcher final : public FrameDispatcher {
public:
    explicit QuickFrameDispatcher(QQuickWindow* window)
        : m_window(window)
    { }

    void stopFrames() override;
    void restoreFrames() override { }
    void scheduleFrame() override;

private:
    QPointer<QQuickWindow> m_window;
};

} // namespace kestivo
