/*
 * Keeps at most one toast and the clock that will clear it. A push while attached replaces the
 * entry, raises the sequence number and restarts the clock; expiry, a matching tap or detaching
 * empties it again. These changes end in currentChanged, on which QML rereads the properties.
 */
#include "ui/toast_host.h"

#include <QQmlEngine>

namespace kestivo {

namespace {

class TimerClock final : public ToastClock {
public:
    TimerClock() { m_timer.setSingleShot(true); }
    void start(int ms, std::function<void()> fire) override
    {
        // Drops the connection from the previous start, or an older callback would run on the
        // timeout as well.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
        m_timer.start(ms);
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

ToastHost* g_registered = nullptr;

} // namespace

ToastHost::ToastHost()
    : m_clock(std::make_unique<TimerClock>())
{ }

ToastHost* ToastHost::instance()
{
    static ToastHost* host = new ToastHost();
    return host;
}

ToastHost* ToastHost::create(QQmlEngine*, QJSEngine*)
{
    auto* host = instance();
    // An object returned from a singleton factory otherwise belongs to the QML engine, which would
    // delete the host that instance() still hands out.
    QQmlEngine::setObjectOwnership(host, QQmlEngine::CppOwnership);
    return host;
}

ToastHost* ToastHost::registered()
{
    return g_registered;
}

void ToastHost::attach()
{
    m_attached = true;
    g_registered = this;
}

void ToastHost::detach()
{
    m_clock->cancel();
    m_attached = false;
    if (g_registered == this)
        g_registered = nullptr;
    if (m_current) {
        m_current.reset();
        Q_EMIT currentChanged();
    }
}

void ToastHost::push(const ToastEntry& entry)
{
    if (!m_attached)
        return;
    if (entry.passive && m_current && !m_current->passive)
        return;
    m_clock->cancel();
    m_current = entry;
    // A tap carrying an older number then fails the comparison in dismissIfCurrent and leaves the
    // newer toast alone.
    ++m_sequence;
    Q_EMIT currentChanged();
    m_clock->start(entry.durationMs, [this] { dismiss(); });
}

void ToastHost::dismiss()
{
    m_clock->cancel();
    if (!m_attached || !m_current)
        return;
    m_current.reset();
    Q_EMIT currentChanged();
}

void ToastHost::dismissIfCurrent(int sequence)
{
    if (sequence == m_sequence)
        dismiss();
}

int ToastHost::kind() const
{
    if (!m_current)
        return 0;
    switch (m_current->kind) {
    case ToastKind::success:
        return 1;
    case ToastKind::error:
        return 2;
    default:
        return 0;
    }
}

void ToastHost::setClock(std::unique_ptr<ToastClock> clock)
{
    m_clock->cancel();
    m_clock = std::move(clock);
}

} // namespace kestivo
