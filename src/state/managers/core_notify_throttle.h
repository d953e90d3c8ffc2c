#pragma once

// Which core error lines may raise a toast: known noise never does, and the
// same line toasts at most once in 10 s.

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>

namespace kestivo {

/// True when an error line of the core must not raise a toast.
bool isCoreLogNotifyNoise(const QString& payload);

class CoreNotifyThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kWindow { 10 };
    static constexpr qsizetype kMaxEntries = 64;

    explicit CoreNotifyThrottle(Clock clock = &std::chrono::steady_clock::now)
        : m_clock(std::move(clock))
    { }

    /// True when a toast for the payload may be shown now, and records it.
    bool shouldNotify(const QString& payload);

private:
    Clock m_clock;
    QHash<QString, std::chrono::steady_clock::time_point> m_lastShown;
};

} // namespace kestivo
