#pragma once

// Lets one run of a task be in flight at a time; a run requested meanwhile is
// skipped at once, without waiting for the one in flight.

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

class SingleFlight {
public:
    QCoro::Task<> run(std::function<QCoro::Task<>()> task);
    bool isRunning() const { return m_inFlight; }

private:
    bool m_inFlight = false;
};

} // namespace kestivo
