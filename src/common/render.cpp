/*
 * Turns delayed pause requests and immediate resumes into calls on the dispatcher, with one flag
 * keeping a repeated pause or resume from reaching it twice.
 */
#include "common/render.h"

#include "common/log/common_print.h"

namespace kestivo {

Render::Render(Throttler& throttler, const CommonPrint& log, std::chrono::milliseconds pauseDelay)
    : m_throttler(throttler)
    , m_log(log)
    , m_pauseDelay(pauseDelay)
{ }

void Render::pause()
{
    m_throttler.call(
        FunctionTag::renderPause, [this] { doPause(); }, m_pauseDelay);
}

void Render::doPause()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_dispatcher)
        m_dispatcher->stopFrames();
    m_log.log(QStringLiteral("pause"));
}

void Render::resume()
{
    // Cancelled even when not paused, since a pause still waiting would stop frames after this
    // resume.
    m_throttler.cancel(FunctionTag::renderPause);
    if (!m_paused)
        return;
    m_paused = false;
    if (m_dispatcher) {
        m_dispatcher->restoreFrames();
        m_dispatcher->scheduleFrame();
    }
    m_log.log(QStringLiteral("resume"));
}

void Render::active()
{
    resume();
    // The resume dropped any waiting pause, so this one gets a full new delay.
    pause();
}

Render& render()
{
    static Render instance(throttler(), commonPrint());
    return instance;
}

} // namespace kestivo
