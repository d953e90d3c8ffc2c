#pragma once

// The two operations the lifecycle loop runs every second while connected:
// the run time since the start, and the traffic (the rate sample, the totals
// since the last reset and the daily statistics).

#include <QCoro/QCoroTask>

namespace kestivo {

class AppController;
class TrafficStats;

class ConnectionTicks {
public:
    ConnectionTicks(AppController& controller, TrafficStats& stats);

    /// RunTime: none while not started, else the whole milliseconds since
    /// the start time.
    void updateRunTime();
    QCoro::Task<> updateTraffic();

private:
    AppController& m_controller;
    TrafficStats& m_stats;
};

} // namespace kestivo
