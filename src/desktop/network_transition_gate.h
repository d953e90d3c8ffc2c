#pragma once

// The one process-wide record of rebuilds of the data path (a core
// reconfiguration, a tunnel start or stop). Work that rebuilds the path runs
// inside track(); the epoch moves on at each rebuild; the path counts as
// settled 800 ms after the last open rebuild ended.

#include "common/async/completer.h"

#include <QDateTime>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace kestivo {

class NetworkTransitionGate {
public:
    static NetworkTransitionGate& instance();

    void begin();
    void end();

    template <typename T> QCoro::Task<T> track(std::function<QCoro::Task<T>()> body)
    {
        begin();
        try {
            if constexpr (std::is_void_v<T>) {
                co_await body();
                end();
                co_return;
            } else {
                T result = co_await body();
                end();
                co_return result;
            }
        } catch (...) {
            end();
            throw;
        }
    }

    bool transitioning() const;
    /// True when it waited for a rebuild (at most 8 s); false at once when
    /// nothing is being rebuilt.
    QCoro::Task<bool> waitUntilSettled();
    bool recentlyTransitioned() const;
    qint64 epoch() const { return m_epoch; }

private:
    NetworkTransitionGate();

    int m_depth = 0;
    qint64 m_epoch = 0;
    std::shared_ptr<Completer<bool>> m_settled;
    QTimer m_settleTimer;
    QDateTime m_lastEndedAt;
};

} // namespace kestivo
