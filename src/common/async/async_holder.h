#pragma once

// A value that takes an asynchronous build, for the account layer's
// providers: loading, then data or an error, published through a reactive
// value. Every reader during a build awaits that one build; invalidate()
// drops the value and the result of a build still running, and the next
// read builds again.

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/reactive.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

template <typename T> struct AsyncValue {
    bool isLoading = true;
    std::optional<T> value;
    /// The last build's failure, while it has no newer result.
    std::exception_ptr error;

    friend bool operator==(const AsyncValue& a, const AsyncValue& b)
    {
        return a.isLoading == b.isLoading && record::valueEqual(a.value, b.value) && a.error == b.error;
    }
};

template <typename T> class AsyncHolder : public std::enable_shared_from_this<AsyncHolder<T>> {
public:
    using Build = std::function<QCoro::Task<T>()>;

    static std::shared_ptr<AsyncHolder> make(Build build)
    {
        return std::shared_ptr<AsyncHolder>(new AsyncHolder(std::move(build)));
    }

    const AsyncValue<T>& state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<AsyncValue<T>>> node() const { return m_state; }

    /// The value: the one already built, else the result of the build in
    /// flight, else of a new build. A failed build passes its error on.
    QCoro::Task<T> future()
    {
        if (state().value && !m_inFlight)
            co_return T(*state().value);
        co_return co_await start()->future();
    }

    /// Forgets the value; a build still running no longer counts. Watchers
    /// see loading at once and the new build's result when it ends.
    void invalidate()
    {
        ++m_generation;
        if (m_inFlight) {
            // Its waiters get the new build's result.
            auto waiting = std::exchange(m_inFlight, nullptr);
            detachTask(forward(start(), waiting));
            return;
        }
        m_state->set(AsyncValue<T> {});
        if (m_state->watcherCount() > 0)
            start();
    }

private:
    explicit AsyncHolder(Build build)
        : m_build(std::move(build))
        , m_state(reactive::Source<AsyncValue<T>>::make())
    { }

    std::shared_ptr<Completer<T>> start()
    {
        if (m_inFlight)
            return m_inFlight;
        // A build may end before run() first suspends; the completer is kept
        // here, not only in m_inFlight, which that end clears.
        auto completer = Completer<T>::create();
        m_inFlight = completer;
        AsyncValue<T> loading = state();
        loading.isLoading = true;
        m_state->set(loading);
        detachTask(run(m_generation, completer));
        return completer;
    }

    QCoro::Task<> run(quint64 generation, std::shared_ptr<Completer<T>> done)
    {
        std::weak_ptr<AsyncHolder> weak = this->weak_from_this();
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = co_await m_build();
        } catch (...) {
            error = std::current_exception();
        }
        auto self = weak.lock();
        if (self && generation == self->m_generation) {
            self->m_inFlight.reset();
            self->m_state->set(AsyncValue<T> { false, value, error });
        } else if (self) {
            // Invalidated while running: its waiters were handed to the new
            // build and get that result, not this stale one.
            co_return;
        }
        if (error)
            done->completeError(error);
        else
            done->complete(std::move(*value));
    }

    static QCoro::Task<> forward(std::shared_ptr<Completer<T>> from, std::shared_ptr<Completer<T>> to)
    {
        try {
            auto value = co_await from->future();
            to->complete(std::move(value));
        } catch (...) {
            to->completeError(std::current_exception());
        }
    }

    Build m_build;
    std::shared_ptr<reactive::Source<AsyncValue<T>>> m_state;
    std::shared_ptr<Completer<T>> m_inFlight;
    quint64 m_generation = 0;
};

} // namespace kestivo
