#include "common/async/tagged_timers.h"

#include "common/async/flow_context.h"
#include "common/async/unhandled_error.h"

#include <QTimer>

namespace kestivo {

TaggedTimers::~TaggedTimers()
{
    qDeleteAll(m_timers);
}

void TaggedTimers::start(FunctionTag tag, std::chrono::milliseconds duration, std::function<void()> fn)
{
    cancel(tag);
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early; a debounce must not.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(duration);
    m_timers.insert(tag, timer);
    QObject::connect(timer, &QTimer::timeout, timer, bindToFlow([this, tag, timer, fn = std::move(fn)] {
                         // The entry goes before the function runs, so that the function
                         // may schedule the same tag again.
                         if (m_timers.value(tag) == timer)
                             m_timers.remove(tag);
                         timer->deleteLater();
                         runGuarded(fn);
                     }));
    timer->start();
}

void TaggedTimers::cancel(FunctionTag tag)
{
    if (QTimer* timer = m_timers.take(tag)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace kestivo
