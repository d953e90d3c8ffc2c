#pragma once

// carryFlow: await anything that resumes from the event loop (a reply, a timer,
// a signal) so that the awaiting coroutine continues under the flow context it
// had when it suspended, and the context is restored once that slice ends.
//
//   co_await carryFlow(qCoro(reply).waitForFinished());
//   co_await kestivo::sleepFor(600ms);

#include "common/async/flow_context.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>

namespace kestivo {

namespace flow_detail {

/// A one-shot coroutine that, when resumed, resumes the real awaiting
/// coroutine inside a FlowContextScope and then frees itself.
struct Trampoline {
    struct promise_type {
        Trampoline get_return_object()
        {
            return Trampoline { std::coroutine_handle<promise_type>::from_promise(*this) };
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

inline Trampoline makeTrampoline(std::coroutine_handle<> target, FlowContext context)
{
    FlowContextScope scope(std::move(context));
    target.resume();
    co_return;
}

template <typename A> decltype(auto) awaiterOf(A&& awaitable)
{
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); })
        return std::forward<A>(awaitable).operator co_await();
    else if constexpr (requires { operator co_await(std::forward<A>(awaitable)); })
        return operator co_await(std::forward<A>(awaitable));
    else
        return std::forward<A>(awaitable);
}

template <typename Awaitable> class FlowCarrier {
    static constexpr bool kHasOperator = requires(Awaitable & a) { a.operator co_await(); }
    || requires(Awaitable& a) { operator co_await(a); };
    struct NoAwaiter { };
    using AwaiterType
        = std::conditional_t<kHasOperator, std::remove_cvref_t<decltype(awaiterOf(std::declval<Awaitable&>()))>,
                             NoAwaiter>;

public:
    explicit FlowCarrier(Awaitable&& awaitable)
        : m_awaitable(std::move(awaitable))
        , m_awaiter(makeAwaiter())
    { }

    bool await_ready() { return awaiter().await_ready(); }

    auto await_suspend(std::coroutine_handle<> awaiting)
    {
        auto trampoline = makeTrampoline(awaiting, FlowContext::current()).handle;
        using R = decltype(awaiter().await_suspend(trampoline));
        if constexpr (std::is_void_v<R>) {
            awaiter().await_suspend(trampoline);
        } else if constexpr (std::is_same_v<R, bool>) {
            const bool suspended = awaiter().await_suspend(trampoline);
            if (!suspended)
                trampoline.destroy(); // completed at once: the caller continues in its own slice
            return suspended;
        } else {
            std::coroutine_handle<> next = awaiter().await_suspend(trampoline);
            if (next == trampoline) {
                trampoline.destroy();
                return std::coroutine_handle<>(awaiting);
            }
            return next;
        }
    }

    decltype(auto) await_resume() { return awaiter().await_resume(); }

private:
    AwaiterType makeAwaiter()
    {
        if constexpr (kHasOperator)
            return awaiterOf(m_awaitable);
        else
            return {};
    }
    auto& awaiter()
    {
        if constexpr (kHasOperator)
            return m_awaiter;
        else
            return m_awaitable;
    }

    Awaitable m_awaitable;
    [[no_unique_address]] AwaiterType m_awaiter;
};

} // namespace flow_detail

template <typename Awaitable> auto carryFlow(Awaitable&& awaitable)
{
    return flow_detail::FlowCarrier<std::remove_cvref_t<Awaitable>>(std::forward<Awaitable>(awaitable));
}

/// Waits on the event loop for the given time, keeping the flow context.
template <typename Rep, typename Period> QCoro::Task<> sleepFor(std::chrono::duration<Rep, Period> duration)
{
    co_await carryFlow(QCoro::sleepFor(duration));
}

} // namespace kestivo
