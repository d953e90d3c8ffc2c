/*
 * Holds a flag across the awaited task, so that an overlapping run returns without starting its
 * own.
 */
#include "common/async/single_flight.h"

#include <exception>

namespace kestivo {

QCoro::Task<> SingleFlight::run(std::function<QCoro::Task<>()> task)
{
    if (m_inFlight)
        co_return;
    m_inFlight = true;
    std::exception_ptr failure;
    try {
        co_await task();
    } catch (...) {
        // Kept until the flag is cleared; otherwise one failure would block every later run.
        failure = std::current_exception();
    }
    m_inFlight = false;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kestivo
