#pragma once

// The traffic since a baseline, from the core's cumulative totals: a reset
// makes the next reading the baseline, and totals that fell (a new core
// counts from zero) count from zero.

#include <QtGlobal>

#include <utility>

namespace kestivo {

class TrafficBaseline {
public:
    /// The next reading becomes the baseline.
    void reset() { m_resetPending = true; }

    /// Up and down since the baseline, for the core's current totals.
    std::pair<qint64, qint64> reading(qint64 up, qint64 down)
    {
        std::pair<qint64, qint64> since;
        if (m_resetPending) {
            m_up = up;
            m_down = down;
            since = { 0, 0 };
        } else if (up < m_up || down < m_down) {
            m_up = 0;
            m_down = 0;
            since = { up, down };
        } else {
            since = { up - m_up, down - m_down };
        }
        m_resetPending = false;
        return since;
    }

private:
    qint64 m_up = 0;
    qint64 m_down = 0;
    bool m_resetPending = false;
};

} // namespace kestivo
