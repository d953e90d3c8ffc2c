/*
 * Checks the guard's verdict before a connection and the wiring that lets other parts of the
 * program reach it. The verdict tests change a lent state (account, plan record, profile header)
 * and ask a guard owned by the fixture what it makes of it. The wiring tests instead go through
 * the process-wide guard and node watcher, using the import, controller and session hooks. Because
 * those two outlive a test, each wiring test drops its lent state or functions before it ends.
 */
#include "account/config/board_log_capture.h"
#include "app/boot/subscription_guard_wiring.h"
#include "app/import/import_services.h"
#include "common/storage/key_value_store.h"
#include "subscription/guard_fixture.h"
#include "subscription/node_change_watcher.h"
#include "subscription/subscription_guard_service.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::subscription;

namespace {

using test::kDay;
using test::planRecord;
using test::serverNow;

Profile profileWith(std::optional<SubscriptionInfo> info)
{
    Profile p;
    p.id = QStringLiteral("p");
    p.subscriptionInfo = info;
    return p;
}

// Upload is fixed at 1, which no plan record used here has, so the merge test can tell whether the
// upload figure came from the header or from the record.
SubscriptionInfo header(qint64 total, qint64 expire, qint64 download = 0)
{
    SubscriptionInfo h;
    h.upload = 1;
    h.download = download;
    h.total = total;
    h.expire = expire;
    return h;
}

// The test owns the lent state and the guard reads it anew at each check, so changing a field of
// state is enough to change the next verdict. Releasing state takes it away from the guard as
// well.
class SubscriptionGuardVerdictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = std::make_shared<test::LentGuardState>();
        state->auth.isAuthenticated = true;
        guard.initialize(state);
    }
    // Reduces the guard's answer to its type; an empty value means that the connection may go
    // ahead.
    std::optional<SubscriptionStatusType> verdict()
    {
        const auto result = guard.checkBeforeConnect();
        return result ? std::optional(result->type()) : std::nullopt;
    }

    SubscriptionGuardService guard;
    std::shared_ptr<test::LentGuardState> state;
};

} // namespace

TEST_F(SubscriptionGuardVerdictTest, DecidesFromLocalData)
{
    const auto banned = [] {
        account::DomainUser u;
        u.banned = true;
        return u;
    }();
    // An empty expected value means allow. Two rows show the order of the checks: header(100, now
    // + 2 days, 100) has its traffic used up but passes, because a near expiry is judged before
    // traffic, while header(100, 0, 100) has no expiry and is refused as exhausted. A plan record
    // with id 0 counts as loaded without a plan, but blocks only when loading is over.
    const struct {
        const char* name;
        bool signedIn;
        bool loading;
        std::optional<account::DomainUser> user;
        std::optional<account::DomainSubscription> plan;
        std::optional<SubscriptionInfo> header;
        std::optional<SubscriptionStatusType> expected;
    } cases[] = {
        { "not signed in, expired", false, false, std::nullopt, planRecord(1, serverNow() - kDay),
          header(10, serverNow() - kDay), std::nullopt },
        { "plan record not loaded, no profile", true, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "loaded without a plan, no header", true, false, std::nullopt, planRecord(0), std::nullopt,
          SubscriptionStatusType::noSubscription },
        { "loaded without a plan, empty header", true, false, std::nullopt, planRecord(0), header(0, 0),
          SubscriptionStatusType::noSubscription },
        { "loaded without a plan, suspended", true, false, banned, planRecord(0), std::nullopt,
          SubscriptionStatusType::banned },
        { "without a plan while still loading", true, true, std::nullopt, planRecord(0), std::nullopt, std::nullopt },
        { "header expired, no plan record yet", true, false, std::nullopt, std::nullopt, header(10, serverNow() - 60),
          SubscriptionStatusType::expired },
        { "header expired, plan renewed", true, false, std::nullopt, planRecord(1, serverNow() + 30 * kDay),
          header(10, serverNow() - 60), std::nullopt },
        { "plan only, expired", true, false, std::nullopt, planRecord(1, serverNow() - 60), std::nullopt,
          SubscriptionStatusType::expired },
        { "plan only, traffic used up", true, false, std::nullopt, planRecord(1, serverNow() + 30 * kDay, 100, 100),
          std::nullopt, SubscriptionStatusType::exhausted },
        { "plan only, valid", true, false, std::nullopt, planRecord(1, serverNow() + 30 * kDay, 100, 10), std::nullopt,
          std::nullopt },
        { "header used up, 2 days left: valid", true, false, std::nullopt, std::nullopt,
          header(100, serverNow() + 2 * kDay, 100), std::nullopt },
        { "header used up, no expiry", true, false, std::nullopt, std::nullopt, header(100, 0, 100),
          SubscriptionStatusType::exhausted },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One state serves all rows, so each row must overwrite every field the table varies, or
        // it would inherit values from the row before.
        state->auth.isAuthenticated = c.signedIn;
        state->auth.isLoading = c.loading;
        state->auth.userInfo = c.user;
        state->plan = c.plan;
        // A row without a header gets no profile at all, not a profile with an empty header.
        state->profile = c.header ? std::optional(profileWith(c.header)) : std::nullopt;
        const auto got = verdict();
        // Compared as text so that a failure prints the status names, or "allow", beside each
        // other.
        EXPECT_EQ(got ? enumText(*got) : QStringLiteral("allow"),
                  c.expected ? enumText(*c.expected) : QStringLiteral("allow"));
    }
}

TEST_F(SubscriptionGuardVerdictTest, MergesTheHeaderWithThePlanRecord)
{
    // Read once, so the exact comparisons below hold even if the clock moves on to the next second
    // meanwhile.
    const qint64 t = serverNow();
    state->plan = planRecord(1, t + 20 * kDay, 5000, 400);
    state->profile = profileWith(header(777, t + 10 * kDay, 55));
    const auto merged = guard.effectiveSubscriptionInfo();
    ASSERT_TRUE(merged);
    // Traffic figures come from the header (777 total, 55 down, 1 up) although the record says
    // 5000 and 400; the expiry is the later of the two, the record's 20 days over the header's 10.
    EXPECT_EQ(*merged, header(777, t + 20 * kDay, 55)) << merged->toString().toStdString();
    EXPECT_EQ(guard.currentLatestExpirySec(), t + 20 * kDay);

    // Without a header the record supplies everything, and its 400 used bytes appear as 100 up and
    // 300 down.
    state->profile = profileWith(std::nullopt);
    const auto fromPlan = guard.effectiveSubscriptionInfo();
    ASSERT_TRUE(fromPlan);
    EXPECT_EQ(fromPlan->upload, 100);
    EXPECT_EQ(fromPlan->download, 300);
    EXPECT_EQ(fromPlan->total, 5000);
    EXPECT_EQ(fromPlan->expire, t + 20 * kDay);

    // A record with plan id 0 and a profile without a header leave nothing to merge, so the expiry
    // falls back to 0.
    state->plan = planRecord(0);
    EXPECT_FALSE(guard.effectiveSubscriptionInfo());
    EXPECT_EQ(guard.currentLatestExpirySec(), 0);
}

TEST_F(SubscriptionGuardVerdictTest, AllowsOnceTheLendingViewIsGone)
{
    state->plan = planRecord(0);
    // The guard must block first; otherwise the allowed checks below would not show that losing
    // the state made the difference.
    ASSERT_EQ(verdict(), SubscriptionStatusType::noSubscription);

    test::BoardLogCapture log;
    state.reset();
    EXPECT_FALSE(verdict());
    EXPECT_FALSE(verdict());
    // Two checks ran without a state, yet the notice about the lost handle is logged once.
    EXPECT_EQ(log.lines().filter(QStringLiteral("状态句柄已随页面销毁")).size(), 1);

    // A new view lends a new handle and the guard reads again.
    auto next = std::make_shared<test::LentGuardState>();
    next->auth.isAuthenticated = true;
    next->plan = planRecord(0);
    guard.initialize(next);
    EXPECT_EQ(verdict(), SubscriptionStatusType::noSubscription);

    // A guard that was never given a state allows too.
    SubscriptionGuardService fresh;
    EXPECT_FALSE(fresh.checkBeforeConnect());
}

namespace {

/// The import's subscription side over an empty pool that nothing reads.
BoardProfileImportService::SubscriptionSide importSideOverAnEmptyPool(const QTemporaryDir& dir)
{
    // The coroutine lambda captures nothing, so a call still suspended after this function returns
    // refers to no dead local. The caller owns dir and must keep it while the pool can use its
    // preferences file.
    auto pool = std::make_shared<SubscribeUrlPool>(
        KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))), [] { return QStringList(); },
        []() -> QCoro::Task<QString> { co_return QString(); });
    return importSubscriptionSide(pool, [] { return QStringList(); });
}

} // namespace

TEST_F(SubscriptionGuardVerdictTest, TellsTheImportThatAFailureWasExpected)
{
    QTemporaryDir dir;
    const BoardProfileImportService::SubscriptionSide services = importSideOverAnEmptyPool(dir);
    auto lent = std::make_shared<test::LentGuardState>();
    lent->auth.isAuthenticated = true;
    lent->plan = planRecord(1, serverNow() + 30 * kDay, 100, 10);
    // The import asks the process-wide guard, not the fixture's own, so the state has to be lent
    // to that one. The handle stays in the test, which can then swap the plan between calls.
    subscriptionGuardService().initialize(lent);
    EXPECT_FALSE(services.subscriptionBlockedLocally());
    lent->plan = planRecord(1, serverNow() - 60);
    EXPECT_TRUE(services.subscriptionBlockedLocally());
    // Leaves the process-wide guard without a state, so it blocks nothing here or in later tests.
    lent.reset();
    EXPECT_FALSE(services.subscriptionBlockedLocally());
}

TEST_F(SubscriptionGuardVerdictTest, TheControllerAndSessionReachTheProcessWideGuard)
{
    const ConnectGate controller = subscriptionConnectGate();
    account::SessionServices session;
    // Fills in the session's guard hooks; the returned registrations are held until the test ends.
    const HookRegistrations wired = useSubscriptionGuard(session);
    auto lent = std::make_shared<test::LentGuardState>();
    lent->auth.isAuthenticated = true;
    lent->plan = planRecord(1, serverNow() - 60);
    subscriptionGuardService().initialize(lent);

    // The refusal comes from the expired plan lent to the process-wide guard, which shows that the
    // controller's gate leads there.
    EXPECT_FALSE(test::await(controller.enforceBeforeConnect(false)));
    lent->plan = planRecord(1, serverNow() + 30 * kDay, 100, 10);
    EXPECT_TRUE(test::await(controller.enforceBeforeConnect(false)));

    controller.startGuard();
    EXPECT_TRUE(subscriptionGuardService().isGuarding());
    controller.stopGuard();
    EXPECT_FALSE(subscriptionGuardService().isGuarding());
    // Session and controller must act on the same guard, so starting and resetting through the
    // session shows in the same isGuarding() flag.
    session.startSubscriptionGuard();
    EXPECT_TRUE(subscriptionGuardService().isGuarding());
    session.resetSubscriptionGuard();
    EXPECT_FALSE(subscriptionGuardService().isGuarding());
    lent.reset();
}

TEST(NodeChangeWatcherWiring, TheImportBracketsItsDownloadWithAFingerprint)
{
    int pulls = 0;
    subscription::NodeChangeWatcher::Functions f;
    f.fetch = [](std::optional<QString> known) -> QCoro::Task<boardsdk::ServersCheck> {
        // The first field is false only when the caller already knows "x": an empty known value
        // compares unequal and gives true, known "x" gives false.
        co_return boardsdk::ServersCheck { known != QStringLiteral("x"), QStringLiteral("x") };
    };
    f.pull = [&]() -> QCoro::Task<> {
        ++pulls;
        co_return;
    };
    f.jitter = [] { return std::chrono::milliseconds(0); };
    subscription::nodeChangeWatcher().setFunctions(f);
    QTemporaryDir dir;
    const BoardProfileImportService::SubscriptionSide import = importSideOverAnEmptyPool(dir);
    account::SessionServices session;
    const HookRegistrations wired = useSubscriptionGuard(session);

    // Forgets any fingerprint left from earlier, so the one used by the check below can come only
    // from the rebase.
    session.resetNodeChangeWatcher();
    import.rebase();
    // rebase() returns without being awaited; running the event loop lets its fetch finish before
    // the commit.
    test::spin(std::chrono::milliseconds(20));
    import.commitRebase();
    // The fingerprint is known from the download: a check pulls nothing.
    EXPECT_FALSE(test::await(subscription::nodeChangeWatcher().check()));
    EXPECT_EQ(pulls, 0);
    session.resetNodeChangeWatcher();
    // The watcher outlives the test and its pull function refers to the local counter, so it has
    // to be dropped before that counter goes out of scope.
    subscription::nodeChangeWatcher().setFunctions({});
}
