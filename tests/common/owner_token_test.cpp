#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/async/owner_token.h"
#include "common/async/unhandled_error.h"
#include "common/log/ignored_failure.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace kestivo;
using kestivo::test::await;
using kestivo::test::spin;

namespace {

/// An object whose coroutine waits on a completer it does not own, the way a
/// service waits on a reply: the completer may finish after the object went.
class Waiter {
public:
    explicit Waiter(std::shared_ptr<Completer<int>> gate)
        : m_gate(std::move(gate))
    { }

    QCoro::Task<int> run()
    {
        m_steps = 1;
        const int value = co_await carryFlow(m_owner, m_gate->future());
        // Reached only while the owner lives.
        m_steps = 2;
        co_return value + m_steps;
    }

    int steps() const { return m_steps; }

private:
    std::shared_ptr<Completer<int>> m_gate;
    int m_steps = 0;
    OwnerToken m_owner;
};

/// Records how a detached flow ended.
struct Outcome {
    bool finished = false;
    bool ownerGone = false;
    bool otherError = false;
};

QCoro::Task<> observe(QCoro::Task<int> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
        outcome->finished = true;
    } catch (const OwnerGone&) {
        outcome->ownerGone = true;
    } catch (...) {
        outcome->otherError = true;
    }
}

} // namespace

TEST(OwnerToken, AnAwaitResumesIntoItsLivingOwner)
{
    auto gate = Completer<int>::create();
    Waiter waiter(gate);
    QCoro::Task<int> task = waiter.run();
    gate->complete(40);
    EXPECT_EQ(await(std::move(task)), 42);
    EXPECT_EQ(waiter.steps(), 2);
}

TEST(OwnerToken, AResumptionAfterTheOwnerWentUnwindsAsOwnerGoneWithoutTouchingIt)
{
    // Each case ends the owner at another moment of the await.
    struct Case {
        const char* name;
        bool failTheAwait;
    };
    for (const Case& c : { Case { "a result comes late", false }, Case { "a failure comes late", true } }) {
        SCOPED_TRACE(c.name);
        auto gate = Completer<int>::create();
        auto waiter = std::make_unique<Waiter>(gate);
        auto outcome = std::make_shared<Outcome>();
        QCoro::Task<> watched = observe(waiter->run(), outcome);
        waiter.reset(); // the owner goes while its coroutine waits
        if (c.failTheAwait)
            gate->completeError(std::make_exception_ptr(std::runtime_error("late failure")));
        else
            gate->complete(1);
        await(std::move(watched));
        EXPECT_TRUE(outcome->ownerGone);
        EXPECT_FALSE(outcome->finished);
        EXPECT_FALSE(outcome->otherError);
    }
}

TEST(OwnerToken, AnAwaitStartedAfterTheOwnerEndedDoesNotSuspend)
{
    OwnerToken owner;
    const OwnerWatch watch = owner.watch();
    owner.end();
    // Even a result that is there already is not handed to a gone owner.
    auto gate = Completer<int>::create();
    gate->complete(1);
    auto outcome = std::make_shared<Outcome>();
    auto late = [](OwnerWatch w, std::shared_ptr<Completer<int>> g) -> QCoro::Task<int> {
        co_return co_await carryFlow(w, g->future());
    };
    await(observe(late(watch, gate), outcome));
    EXPECT_TRUE(outcome->ownerGone);
}

TEST(OwnerToken, ADetachedFlowWhoseOwnerWentEndsQuietly)
{
    int reported = 0;
    const UnhandledErrorHandler previous = setUnhandledErrorHandler([&reported](std::exception_ptr) { ++reported; });
    auto gate = Completer<int>::create();
    auto waiter = std::make_unique<Waiter>(gate);
    detachTask(waiter->run());
    waiter.reset();
    gate->complete(1);
    spin(std::chrono::milliseconds(0));
    // A real failure still reaches the handler.
    reportUnhandledError(std::make_exception_ptr(std::runtime_error("real")));
    setUnhandledErrorHandler(previous);
    EXPECT_EQ(reported, 1);
}

TEST(OwnerToken, AnIgnoredFailureLetsOwnerGonePassAndLogsTheRest)
{
    bool passed = false;
    try {
        try {
            throw OwnerGone {};
        } catch (...) {
            logIgnoredFailure(u"test");
        }
    } catch (const OwnerGone&) {
        passed = true;
    }
    EXPECT_TRUE(passed);
    EXPECT_NO_THROW({
        try {
            throw std::runtime_error("ordinary");
        } catch (...) {
            logIgnoredFailure(u"test");
        }
    });
}
