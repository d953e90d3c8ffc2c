#pragma once

// The life of an object that waits: its coroutines may be resumed by a reply,
// a timer or another task after the object is gone (a session ended, a page
// popped). Instead of checking a flag after every await, the object holds an
// OwnerToken and hands it to each await:
//
//   co_await carryFlow(m_owner, qCoro(reply).waitForFinished());
//   const Json body = co_await carryFlow(m_owner, readBody(reply));
//
// Resumed after the token is destroyed, the await throws OwnerGone before the
// coroutine's body runs again, so the coroutine unwinds as cancelled and
// touches nothing of its owner. OwnerGone is not a std::exception: a step that
// catches std::exception does not take it for its own failure. A detached
// flow that ends in OwnerGone ends quietly.
//
// Declare the token as the owner's last member, so that it goes first, before
// anything an await could still reach.

#include "common/async/flow_await.h"
#include "common/async/owner_gone.h"

#include <memory>
#include <utility>

namespace kestivo {

/// A weak view of an owner's life, cheap to copy into a callback or a frame.
class OwnerWatch {
public:
    OwnerWatch() = default;

    bool gone() const noexcept { return m_life.expired(); }
    /// Throws OwnerGone when the owner is gone.
    void check() const
    {
        if (gone())
            throw OwnerGone {};
    }

private:
    friend class OwnerToken;
    explicit OwnerWatch(std::weak_ptr<const void> life)
        : m_life(std::move(life))
    { }
    std::weak_ptr<const void> m_life;
};

/// Held by the object whose awaits it guards; ends with it.
class OwnerToken {
public:
    OwnerToken() = default;
    OwnerToken(const OwnerToken&) = delete;
    OwnerToken& operator=(const OwnerToken&) = delete;

    OwnerWatch watch() const { return OwnerWatch(m_life); }
    /// Ends the owner's life early (a destructor's first step, when what it
    /// tears down could resume one of its awaits).
    void end() noexcept { m_life.reset(); }

private:
    std::shared_ptr<const void> m_life = std::make_shared<const char>('\0');
};

namespace flow_detail {

template <typename Awaitable> class OwnedCarrier {
public:
    OwnedCarrier(OwnerWatch owner, Awaitable&& awaitable)
        : m_owner(std::move(owner))
        , m_inner(std::move(awaitable))
    { }

    bool await_ready()
    {
        m_owner.check();
        return m_inner.await_ready();
    }
    auto await_suspend(std::coroutine_handle<> awaiting) { return m_inner.await_suspend(awaiting); }
    decltype(auto) await_resume()
    {
        if (m_owner.gone()) {
            // The awaited result (or failure) is dropped with its owner.
            try {
                (void)m_inner.await_resume();
            } catch (...) { }
            throw OwnerGone {};
        }
        return m_inner.await_resume();
    }

private:
    OwnerWatch m_owner;
    FlowCarrier<Awaitable> m_inner;
};

} // namespace flow_detail

/// carryFlow that also unwinds as OwnerGone when the owner is gone by the time
/// the awaiting coroutine resumes (or already before it suspends).
template <typename Awaitable> auto carryFlow(const OwnerWatch& owner, Awaitable&& awaitable)
{
    return flow_detail::OwnedCarrier<std::remove_cvref_t<Awaitable>>(owner, std::forward<Awaitable>(awaitable));
}

template <typename Awaitable> auto carryFlow(const OwnerToken& owner, Awaitable&& awaitable)
{
    return carryFlow(owner.watch(), std::forward<Awaitable>(awaitable));
}

/// sleepFor bound to an owner's life.
template <typename Rep, typename Period>
QCoro::Task<> sleepFor(OwnerWatch owner, std::chrono::duration<Rep, Period> duration)
{
    co_await carryFlow(owner, QCoro::sleepFor(duration));
}

} // namespace kestivo
