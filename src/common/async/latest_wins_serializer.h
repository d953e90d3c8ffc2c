#pragma once

// Runs bodies one at a time and keeps only the newest waiting call.
//
// When idle, run() starts the body at once. While a run is in progress, a new
// call replaces any earlier waiting call (whose body then never runs) and every
// caller that arrived during that run shares one future. When the run ends,
// the newest waiting call starts before the ended run's result (or error)
// passes to its caller; the shared future completes with that newest run's
// result or error. A waiting body runs under the flow context of the call
// that queued it, not of the run before it. Used to push configuration to the
// core: only the newest configuration matters.

#include "common/async/completer.h"
#include "common/async/flow_context.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

template <typename P, typename R> class LatestWinsSerializer {
public:
    using Body = std::function<QCoro::Task<R>(P)>;

    QCoro::Task<R> run(P params, Body body)
    {
        if (!m_running)
            return startRun(std::move(params), std::move(body));
        m_pending = true;
        m_pendingParams = std::move(params);
        m_pendingBody = std::move(body);
        m_pendingContext = FlowContext::current();
        if (!m_pendingCompleter)
            m_pendingCompleter = Completer<R>::create();
        return m_pendingCompleter->future();
    }

    bool isRunning() const { return m_running; }
    bool hasPending() const { return m_pending; }

private:
    QCoro::Task<R> startRun(P params, Body body)
    {
        m_running = true;
        std::optional<R> result;
        std::exception_ptr failure;
        try {
            R value = co_await body(std::move(params));
            result.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        m_running = false;
        if (m_pending) {
            m_pending = false;
            auto completer = std::exchange(m_pendingCompleter, nullptr);
            // Started before this run's result goes back, so that a caller that
            // reacts to the result already sees the newest run in progress.
            const FlowContextScope scope(std::exchange(m_pendingContext, FlowContext()));
            runForWaiters(std::move(*m_pendingParams), std::exchange(m_pendingBody, nullptr), std::move(completer));
            m_pendingParams.reset();
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }

    QCoro::Task<> runForWaiters(P params, Body body, std::shared_ptr<Completer<R>> completer)
    {
        try {
            auto value = co_await startRun(std::move(params), std::move(body));
            completer->complete(std::move(value));
        } catch (...) {
            completer->completeError(std::current_exception());
        }
    }

    bool m_running = false;
    bool m_pending = false;
    std::optional<P> m_pendingParams;
    Body m_pendingBody;
    std::shared_ptr<Completer<R>> m_pendingCompleter;
    FlowContext m_pendingContext;
};

} // namespace kestivo
