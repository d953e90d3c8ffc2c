#pragma once

// Stops frame production while the main window is hidden or minimised and
// brings it back the moment the window is shown, focused or hovered. A pause
// takes effect only after a quiet period, so that a quick hide-and-show does
// not churn the graphics resources.

#include "common/async/throttler.h"

#include <chrono>

namespace kestivo {

class CommonPrint;

/// What the platform's frame production offers to Render.
class FrameDispatcher {
public:
    virtual ~FrameDispatcher() = default;
    /// Produce no new frames from now on.
    virtual void stopFrames() = 0;
    /// Give frame production back.
    virtual void restoreFrames() = 0;
    /// Ask for one new frame now.
    virtual void scheduleFrame() = 0;
};

class Render {
public:
    static constexpr std::chrono::milliseconds kPauseDelay { 5000 };

    explicit Render(Throttler& throttler, const CommonPrint& log, std::chrono::milliseconds pauseDelay = kPauseDelay);

    /// The dispatcher of the main window; none means pauses only change state.
    void setDispatcher(FrameDispatcher* dispatcher) { m_dispatcher = dispatcher; }

    /// Stops frames after the quiet period, unless something resumes first.
    /// Repeated calls within the period do not extend it.
    void pause();
    /// Cancels a pending pause and restores frames at once.
    void resume();
    /// Frames now, and a pause again after the quiet period.
    void active();

    bool isPaused() const { return m_paused; }

private:
    void doPause();

    Throttler& m_throttler;
    const CommonPrint& m_log;
    std::chrono::milliseconds m_pauseDelay;
    FrameDispatcher* m_dispatcher = nullptr;
    bool m_paused = false;
};

/// The process-wide instance, created on first use.
Render& render();

} // namespace kestivo
