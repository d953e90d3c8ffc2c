#pragma once

// Destroys a long-lived object at every point its operation can be resumed
// from: the operation is run once to count the event-loop turns it takes,
// then, for each turn k, a fresh object starts it, the loop runs k turns and
// the object is destroyed while the operation waits. The loop then runs on
// until the operation's task has ended (by its result, a failure or
// OwnerGone). Under the sanitizers a resumption that touches the destroyed
// object is a use after free; without them the test still proves that every
// run ends.
//
//   destroyAtEachTurn<ImportService>(
//       [&] { return std::make_unique<ImportService>(...); },
//       [](ImportService& s) { return s.importSubscription(url); });

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <type_traits>

namespace kestivo::test {

/// What an object does once it is gone: each late call to a neighbour, write
/// to a holder or timer asked for notes itself here.
struct Afterlife {
    bool gone = false;
    int late = 0;
    void note()
    {
        if (gone)
            ++late;
    }
};

namespace detail {
template <typename T> QCoro::Task<> markEnd(QCoro::Task<T> task, std::shared_ptr<bool> ended)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Any end counts: the run is over, whatever its result.
    }
    *ended = true;
}

/// One turn of the event loop: whatever is ready, or the next event within
/// the bound (a reply from a peer process, a timer).
inline void oneTurn(std::chrono::milliseconds bound)
{
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    wake.start(bound);
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}
} // namespace detail

/// For a stand-in peer that answers at once where the real one answers from
/// the event loop: awaited, it resumes its caller one turn later, so that the
/// object can be destroyed while it waits on that peer.
inline QCoro::Task<> aTurnLater()
{
    struct NextTurn {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) const
        {
            QTimer::singleShot(0, [waiting] { waiting.resume(); });
        }
        void await_resume() const noexcept { }
    };
    co_await NextTurn {};
}

/// The task's result, handed on one turn after it came (a failure passes at
/// once): delays a stand-in peer's answer without making the stand-in a
/// coroutine that captures, whose closure may go with the object while it
/// waits.
template <typename T> QCoro::Task<T> aTurnAfter(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        co_await aTurnLater();
    } else {
        T value = co_await std::move(task);
        co_await aTurnLater();
        co_return value;
    }
}

struct TurnOptions {
    /// The longest a turn waits for its next event.
    std::chrono::milliseconds turn { 50 };
    /// More turns than this for a whole run fails the test.
    int maxTurns = 2000;
    /// Whether each run must end once its object is gone (false where an
    /// abandoned wait is released only with the process).
    bool requireEnd = true;
};

template <typename Object, typename T>
void destroyAtEachTurn(const std::function<std::unique_ptr<Object>()>& make,
                       const std::function<QCoro::Task<T>(Object&)>& start, TurnOptions options = {})
{
    // The whole run, to count its turns.
    int turns = 0;
    {
        std::unique_ptr<Object> object = make();
        auto ended = std::make_shared<bool>(false);
        QCoro::Task<> run = detail::markEnd<T>(start(*object), ended);
        while (!*ended && turns < options.maxTurns) {
            detail::oneTurn(options.turn);
            ++turns;
        }
        ASSERT_TRUE(*ended) << "the operation did not end within " << options.maxTurns << " turns";
    }
    for (int k = 0; k <= turns; ++k) {
        SCOPED_TRACE(::testing::Message() << "destroyed after turn " << k << " of " << turns);
        std::unique_ptr<Object> object = make();
        auto ended = std::make_shared<bool>(false);
        QCoro::Task<> run = detail::markEnd<T>(start(*object), ended);
        for (int i = 0; i < k && !*ended; ++i)
            detail::oneTurn(options.turn);
        object.reset();
        int after = 0;
        while (!*ended && after < options.maxTurns) {
            detail::oneTurn(options.turn);
            ++after;
        }
        if (options.requireEnd) {
            EXPECT_TRUE(*ended) << "the operation never ended after its object went";
        }
    }
}

} // namespace kestivo::test
