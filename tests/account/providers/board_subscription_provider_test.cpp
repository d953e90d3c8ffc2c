/*
 * Runs the plan list notifier against scripted sources and checks when it fetches, what it keeps
 * and what it reports. The fixture hands over lambdas for the panel calls, reactive sources for
 * sign-in and initialization, a settable clock and a manual scheduler, so no test needs a network
 * or real waiting time. Results are read from two places: the notifier's own state holds the
 * plans, while the shared UI state holds loading, error and last success. The scheduler and the
 * clock move separately: the first releases delayed work, the second decides the age of the list.
 */
#include "account/providers/board_subscription_provider.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

using namespace kestivo;
using namespace kestivo::account;
using namespace std::chrono_literals;

namespace {

boardsdk::PlanModel planModel(qint64 id, std::optional<qint64> sort, bool show = true)
{
    boardsdk::PlanModel p;
    p.id = id;
    p.name = QStringLiteral("plan %1").arg(id);
    p.sort = sort;
    p.show = show;
    return p;
}

QList<qint64> ids(const QList<DomainPlan>& plans)
{
    QList<qint64> out;
    for (const auto& p : plans)
        out << p.id;
    return out;
}

/// The notifier over a panel the test scripts: each fetch takes the next
/// scripted answer, or the last one again.
class PlansNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auth = reactive::Source<UserAuthState>::make();
        init = reactive::Source<InitializationState>::make();
        ui = std::make_shared<UIStateHolder>(UIState {});
        // The default answer arrives in descending sort order, so a list that was merely passed
        // through would show up as unsorted.
        answers = { QList { planModel(1, 2), planModel(2, 1) } };
    }

    // The lambdas and the scheduler pointer refer to the fixture, so a notifier must not outlive
    // it. The tests keep theirs as a local of the test body, which is destroyed first.
    BoardSubscriptionNotifier::Sources sources()
    {
        BoardSubscriptionNotifier::Sources s;
        s.fetchPlans = [this]() -> QCoro::Task<QList<boardsdk::PlanModel>> {
            // The counter rises before the answer is looked at, so failed fetches count too. With
            // two answers, fetches 0, 1 and 2 read entries 0, 1 and 1. The script must hold at
            // least one entry, or the index becomes -1.
            const int index = std::min<int>(fetches++, int(answers.size()) - 1);
            // A text entry means failure with that message. Every scripted failure has the same
            // exception type, so the message is what tells a network failure from a refusal.
            if (const auto* error = std::get_if<QString>(&answers[index]))
                throw std::runtime_error(error->toStdString());
            co_return std::get<QList<boardsdk::PlanModel>>(answers[index]);
        };
        s.invalidatePlans = [this] { ++invalidations; };
        // Three outcomes chosen by id: 404 throws, 0 answers that there is no such plan, and other
        // ids give a hidden plan without a sort value.
        s.fetchPlan = [this](qint64 id) -> QCoro::Task<std::optional<boardsdk::PlanModel>> {
            if (id == 404)
                throw std::runtime_error("HTTP 500");
            if (id == 0)
                co_return std::nullopt;
            co_return planModel(id, std::nullopt, false);
        };
        s.auth = auth;
        s.initialization = init;
        s.uiState = ui;
        s.now = [this] { return clock; };
        s.scheduler = &scheduler;
        return s;
    }

    void signIn()
    {
        // Initialization becomes ready before the sign-in is published, so a notifier reacting to
        // the sign-in already finds both conditions met.
        InitializationState ready;
        ready.status = InitializationStatus::ready;
        init->set(ready);
        UserAuthState signedIn;
        signedIn.isAuthenticated = true;
        auth->set(signedIn);
    }

    std::shared_ptr<reactive::Source<UserAuthState>> auth;
    std::shared_ptr<reactive::Source<InitializationState>> init;
    std::shared_ptr<UIStateHolder> ui;
    QList<std::variant<QList<boardsdk::PlanModel>, QString>> answers;
    int fetches = 0;
    int invalidations = 0;
    DateTime clock = DateTime::fromMicrosecondsSinceEpoch(1'800'000'000'000'000);
    test::ManualScheduler scheduler;
};

} // namespace

TEST_F(PlansNotifierTest, LoadsAtSignInSortedAndVisibleOnly)
{
    answers = { QList { planModel(1, 3), planModel(2, std::nullopt), planModel(3, 1), planModel(4, 2),
                        planModel(5, 0, false), planModel(6, std::nullopt) } };
    BoardSubscriptionNotifier notifier(sources());
    EXPECT_EQ(fetches, 0);
    signIn();
    ASSERT_TRUE(test::waitUntil([&] { return !notifier.state().isEmpty(); }));
    // Sort values 1, 2 and 3 belong to plans 3, 4 and 1. Plans 2 and 6 have no sort value and
    // follow in panel order. Plan 5 has the lowest value, 0, but is hidden and left out.
    EXPECT_EQ(ids(notifier.state()), (QList<qint64> { 3, 4, 1, 2, 6 }));
    EXPECT_FALSE(ui->state().isLoading);
    EXPECT_EQ(ui->state().lastSuccessAt, clock);
    EXPECT_FALSE(ui->state().errorText);

    // A plan hidden from the list is still there by id.
    const auto hidden = test::await(notifier.fetchPlanByIdRemote(5));
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->isVisible);
    EXPECT_FALSE(test::await(notifier.fetchPlanByIdRemote(0)));
    // The source throws here, yet the caller gets an empty result, the same as for a plan that
    // does not exist.
    EXPECT_FALSE(test::await(notifier.fetchPlanByIdRemote(404)));

    // Signing out empties the list at once.
    auth->set(UserAuthState {});
    // Nothing is awaited between the sign-out and this check, so the list has to be cleared inside
    // the call that sets the state.
    EXPECT_TRUE(notifier.state().isEmpty());
    EXPECT_EQ(ui->state(), UIState {});
}

TEST_F(PlansNotifierTest, KeepsTheListForTenWholeMinutes)
{
    signIn();
    BoardSubscriptionNotifier notifier(sources());
    // Signed in and ready at construction: the load follows right after.
    scheduler.advance(0ms);
    ASSERT_TRUE(test::waitUntil([&] { return fetches == 1 && !ui->state().isLoading; }));
    const DateTime loadedAt = clock;

    // 659 seconds are 10 whole minutes, which still counts as fresh. One second more makes 11
    // whole minutes and the list is stale.
    clock = DateTime::fromMicrosecondsSinceEpoch(loadedAt.microsecondsSinceEpoch() + (10 * 60 + 59) * 1'000'000LL);
    EXPECT_FALSE(notifier.needsRefresh());
    test::await(notifier.loadPlans());
    test::await(notifier.autoRefreshIfNeeded());
    EXPECT_EQ(fetches, 1);

    clock = DateTime::fromMicrosecondsSinceEpoch(loadedAt.microsecondsSinceEpoch() + 11 * 60 * 1'000'000LL);
    EXPECT_TRUE(notifier.needsRefresh());
    test::await(notifier.autoRefreshIfNeeded());
    EXPECT_EQ(fetches, 2);

    // A forced refresh ignores the freshness.
    test::await(notifier.refreshPlans());
    EXPECT_EQ(fetches, 3);

    // An empty list is always asked for again.
    answers = { QList<boardsdk::PlanModel> {} };
    test::await(notifier.refreshPlans());
    EXPECT_TRUE(notifier.state().isEmpty());
    test::await(notifier.loadPlans());
    EXPECT_EQ(fetches, 5);
}

TEST_F(PlansNotifierTest, RetriesANetworkFailureOnceAfter800Ms)
{
    signIn();
    BoardSubscriptionNotifier notifier(sources());
    scheduler.advance(0ms);
    ASSERT_TRUE(test::waitUntil([&] { return fetches == 1 && !ui->state().isLoading; }));

    answers = { QStringLiteral("Connection reset by peer"), QList { planModel(9, 1) } };
    // The counter is also the script position. Left at 1, the refresh would skip the failure and
    // receive plan 9 straight away.
    fetches = 0;
    invalidations = 0;
    // The task is kept, not awaited: it runs up to the retry delay and stays there until the
    // scheduler moves. Awaiting it here would never finish.
    auto retried = notifier.refreshPlans();
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(ui->state().isLoading);
    scheduler.advance(799ms);
    EXPECT_EQ(fetches, 1);
    scheduler.advance(1ms);
    test::await(std::move(retried));
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(invalidations, 2); // one at the start, one before the retry
    EXPECT_EQ(ids(notifier.state()), QList<qint64> { 9 });

    // Two network failures in a row: the error, and the old list stays.
    answers = { QStringLiteral("Connection refused") };
    fetches = 0;
    auto failing = notifier.refreshPlans();
    scheduler.advance(800ms);
    test::await(std::move(failing));
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(ids(notifier.state()), QList<qint64> { 9 });
    EXPECT_FALSE(ui->state().isLoading);
    EXPECT_TRUE(ui->state().errorText);
    // The earlier loads had set this time, so a failed refresh clears it even though the old plans
    // stay.
    EXPECT_FALSE(ui->state().lastSuccessAt);

    // A refusal of the panel is not retried.
    answers = { QStringLiteral("token is invalid") };
    fetches = 0;
    // No scheduler step is needed: without a retry the task ends by itself, and the empty queue
    // below confirms that none was planned.
    test::await(notifier.refreshPlans());
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(scheduler.pending(), 0u);
    EXPECT_TRUE(ui->state().errorText);
}

TEST_F(PlansNotifierTest, AskedWhileSignedOutSaysSoWithoutARequest)
{
    BoardSubscriptionNotifier notifier(sources());
    // Without a sign-in the call still completes normally and reports through the error text, so
    // callers need no exception handling for this case.
    test::await(notifier.loadPlans());
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(ui->state().errorText);
    EXPECT_FALSE(ui->state().isLoading);
}
