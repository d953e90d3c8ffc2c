/*
 * Releases the window's resources or requests a frame, and does nothing once it is destroyed.
 */
#include "ui/quick_frame_dispatcher.h"

namespace kestivo {

void QuickFrameDispatcher::stopFrames()
{
    if (m_window)
        m_window->releaseResources();
}

void QuickFrameDispatcher::scheduleFrame()
{
    if (m_window)
        m_window->update();
}

} // namespace kestivo
