// The cold-start restore, the token check and the refreshes against the
// stand-in panel.

#include "account/config/board_log_capture.h"
#include "account/services/board_sdk_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/async/flow_await.h"
#include "session_notifier_fixture.h"
#include "support/async_test.h"
#include "support/destroy_at_each_turn.h"

#include <limits>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

// Each test begins with a token stored by a real sign-in. The notifier is left to the test,
// because some of them must first fill the cache or change the provider.
class SessionRestoreTest : public test::SessionNotifierFixture {
protected:
    void SetUp() override
    {
        SessionNotifierFixture::SetUp();
        configurePanel();
        // A token from the last run.
        ASSERT_TRUE(await(await(BoardSdkProvider::instance().read())->loginWithCredentials(kEmail, kPassword)));
    }

    // A negative argument gives a record that has already expired: -86400 puts its end one day
    // back. The uuid "old-uuid" marks the record as the cached one, so the tests recognise a fresh
    // record by any other uuid.
    DomainSubscription cachedSubscription(qint64 expiresInSeconds = 86400) const
    {
        DomainSubscription s;
        s.subscribeUrl = panel->url() + QStringLiteral("/sub/cached-token-0123456789abcdef");
        s.email = kEmail;
        s.uuid = QStringLiteral("old-uuid");
        s.planId = 1;
        s.transferLimit = 1000;
        s.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addSecs(expiresInSeconds));
        return s;
    }
    // Leaves in storage what an earlier run would have saved. The restore has to find it there, so
    // this comes before makeNotifier and quickAuth.
    void cache(const DomainSubscription& subscription)
    {
        DomainUser user;
        user.email = kEmail;
        user.uuid = QStringLiteral("old-uuid");
        await(storageService->saveUserEmail(kEmail));
        await(storageService->saveCachedRecord(CachedRecordSpec::domainUser, user));
        await(storageService->saveCachedRecord(CachedRecordSpec::domainSubscription, subscription));
    }
    int expiredPublications() { return expiredCount; }
    // Counts the changes into kTokenExpired, not each state that carries it: an update while the
    // message stands adds nothing, but a message cleared and raised again counts twice. It watches
    // the current notifier, so makeNotifier must come first.
    void countExpired()
    {
        watch = reactive::watch(notifier->node(), [this](const UserAuthState& before, const UserAuthState& after) {
            if (after.errorMessage == kTokenExpired && before.errorMessage != kTokenExpired)
                ++expiredCount;
        });
    }

    int expiredCount = 0;
    reactive::Subscription watch;
};

} // namespace

TEST_F(SessionRestoreTest, WithoutATokenNothingStarts)
{
    makeNotifier(false);
    EXPECT_FALSE(await(notifier->quickAuth()));
    // Gives anything the call may have posted a turn to run before the checks that nothing
    // happened.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
    // The count also covers SetUp, so it holds only because the sign-in there does not read this
    // route.
    EXPECT_EQ(hits(QStringLiteral("/user/info")), 0);
}

TEST_F(SessionRestoreTest, TheCacheFillsTheStateAndAGoodTokenRefreshesIt)
{
    const DomainSubscription cached = cachedSubscription();
    cache(cached);
    makeNotifier(true);
    EXPECT_TRUE(notifier->state().isAuthenticated);
    // The result only says that a restore has begun. The token check and the fresh records follow
    // in the background, which is why the rest of the test waits for states instead of this task.
    EXPECT_TRUE(await(notifier->quickAuth()));
    // Returned before the panel answered: at most the cached record is shown.
    EXPECT_TRUE(!notifier->state().userInfo || notifier->state().userInfo->uuid == QStringLiteral("old-uuid"));

    ASSERT_TRUE(test::waitUntil([&] { return notifier->state().email == kEmail; }));
    ASSERT_TRUE(test::waitUntil([&] { return holders->get(subscriptionInfoProvider).state().has_value(); }));
    // No current profile: the cached subscription is downloaded once.
    EXPECT_TRUE(calls.contains(QStringLiteral("import ") + cached.subscribeUrl));
    // The token check passed: fresh records from the panel, and their address imported.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto s = holders->get(subscriptionInfoProvider).state();
        return s && s->uuid != QStringLiteral("old-uuid");
    }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return notifier->state().userInfo && notifier->state().userInfo->uuid != QStringLiteral("old-uuid"); }));
    // Read only after the uuid has changed. Taken earlier it could be the cached address, and the
    // wait below would be met by the first import.
    const QString fresh = holders->get(subscriptionInfoProvider).state()->subscribeUrl;
    ASSERT_TRUE(test::waitUntil([&] { return calls.contains(QStringLiteral("import ") + fresh); }));
    EXPECT_TRUE(notifier->state().isAuthenticated);
}

TEST_F(SessionRestoreTest, ARefusedTokenShowsTheExpiryOnceAndSignsNobodyOut)
{
    stubPath(QStringLiteral("/user/info"), 401, Json { { "message", "Unauthenticated." } });
    const QString token = storedToken();
    makeNotifier(true);
    countExpired();
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return notifier->state().errorMessage == kTokenExpired; }));
    // The second check is refused just like the first, while the message of the first still
    // stands.
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return hits(QStringLiteral("/user/info")) == 2; }));
    QCoreApplication::processEvents();
    // One means that the second refusal neither cleared the message nor raised it anew.
    EXPECT_EQ(expiredPublications(), 1);
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_EQ(storedToken(), token);
    // No import was cancelled and the token is unchanged: the refusal alone ends nothing, the
    // session stays until handleTokenExpired below.
    EXPECT_FALSE(calls.contains(QStringLiteral("cancelImport")));

    // The dialog's confirmation: the error goes, then the session ends.
    notifier->clearTokenExpiredError();
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
    await(notifier->handleTokenExpired());
    EXPECT_FALSE(notifier->state().isAuthenticated);
}

// Only a refused token counts as an expiry. A 403 and a timeout say nothing certain about the
// token, so both must leave the session and the message alone.
TEST_F(SessionRestoreTest, AForbiddenOrSlowCheckKeepsTheSession)
{
    stubPath(QStringLiteral("/user/info"), 403, Json { { "message", "forbidden" } });
    makeNotifier(true);
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return hits(QStringLiteral("/user/info")) >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_NE(notifier->state().errorMessage, kTokenExpired);
    EXPECT_FALSE(storedToken().isEmpty());

    clearStub(QStringLiteral("/user/info"));
    BoardSdkProvider::connectTimeoutSeconds = 1;
    BoardSdkProvider::receiveTimeoutSeconds = 1;
    // The shorter timeouts only reach a client built after they are set, so the old one is dropped
    // and a new one read.
    BoardSdkProvider::instance().invalidate();
    await(BoardSdkProvider::instance().read());
    // Five seconds against timeouts of one: the check ends by timeout long before the panel would
    // answer.
    delayPath(QStringLiteral("/user/info"), 5000);
    // The state does not change when the check fails this way, so the log line is the only sign
    // that it has ended. The capture has to begin before quickAuth, and the text awaited below
    // must stay part of what the notifier logs: "not an authentication error, staying signed in".
    test::BoardLogCapture log;
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return log.anyContains(QStringLiteral("非鉴权错误，保持登录态")); }, 10s));
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_NE(notifier->state().errorMessage, kTokenExpired);
}

TEST_F(SessionRestoreTest, TheCheckGivesUpWhenThePanelClientNeverComes)
{
    // Nothing reads the provider after this, so no client is built and the check keeps polling in
    // vain.
    BoardSdkProvider::instance().invalidate();
    makeNotifier(true);
    // With the 20 ms poll from makeNotifier this leaves room for about seven looks at the
    // provider. The log line awaited below says that the SDK was not ready in time and the token
    // check was skipped.
    notifier->tokenCheckWait = 150ms;
    test::BoardLogCapture log;
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(
        test::waitUntil([&] { return log.anyContains(QStringLiteral("SDK 未就绪（超时），跳过 token 验证")); }));
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
}

TEST_F(SessionRestoreTest, AnExpiredCacheForcesAnImportAndADelayTest)
{
    // The cached record ended a day ago, which is what makes the import a forced one.
    cache(cachedSubscription(-86400));
    makeNotifier(true);
    QStringList tested;
    // Takes over from the fixture's recorder and fails after noting the call, so the test also
    // shows that the delay test runs when the import did not succeed. The co_return is never
    // reached, but it makes the lambda a coroutine: the exception is then thrown where the task is
    // awaited and not at the call.
    hooks.push_back(notifier->services().importSubscription.set([this](QString url, bool force) -> QCoro::Task<> {
        calls << QStringLiteral("import ") + (force ? QStringLiteral("force ") : QString()) + url;
        throw std::runtime_error("panel refused");
        co_return;
    }));
    hooks.push_back(notifier->services().groupProxyNames.set([] {
        return QStringList { QStringLiteral("a"), QStringLiteral("b") };
    }));
    hooks.push_back(notifier->services().delayTest.set([&](QStringList names) -> QCoro::Task<> {
        tested = names;
        co_return;
    }));
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return tested.size() == 2; }));
    // This second record differs from the cached one only in its expiry; the address is the same.
    EXPECT_TRUE(calls.contains(QStringLiteral("import force ") + cachedSubscription().subscribeUrl));
}

TEST_F(SessionRestoreTest, ARefreshReimportsByForceWhenTheSubscriptionWasReset)
{
    makeNotifier(true);
    // The panel's record has another uuid than this one, which is what the refresh takes for a
    // reset subscription.
    holders->get(subscriptionInfoProvider).setState(cachedSubscription());
    await(notifier->refreshSubscriptionInfo(false, true));
    const auto fresh = holders->get(subscriptionInfoProvider).state();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->uuid, QStringLiteral("old-uuid"));
    EXPECT_TRUE(calls.contains(QStringLiteral("import force ") + fresh->subscribeUrl));
    EXPECT_EQ(notifier->state().subscriptionInfo, fresh);

    // Nothing reset, no re-import asked: only the records.
    calls.clear();
    await(notifier->refreshSubscriptionInfo(false, true));
    // Joining the calls lets one search cover plain and forced imports. It is case-sensitive, so
    // "cancelImport" would not match.
    EXPECT_FALSE(calls.join(u',').contains(QStringLiteral("import")));
}

TEST_F(SessionRestoreTest, ARefreshClearsAPartialSignInAndASignOutDropsItsResults)
{
    makeNotifier(true);
    await(notifier->refreshSubscriptionInfo(false, false));
    EXPECT_FALSE(notifier->state().isLoading);

    delayPath(QStringLiteral("/user/info"), 400);
    // A QCoro task starts running at the call, so the refresh is already under way when logout
    // begins. The 400 ms delay keeps its answer back, and the task is awaited only after the
    // sign-out.
    auto refresh = notifier->refreshSubscriptionInfo(false, true);
    await(notifier->logout());
    await(std::move(refresh));
    EXPECT_FALSE(notifier->state().isAuthenticated);
    // The answer that came late must not fill either the notifier's state or the shared holders
    // again.
    EXPECT_EQ(notifier->state().userInfo, std::nullopt);
    EXPECT_EQ(holders->get(userInfoProvider).state(), std::nullopt);
    EXPECT_EQ(holders->get(subscriptionInfoProvider).state(), std::nullopt);
}

TEST_F(SessionRestoreTest, TheImportHeaderFillsAMissingAllowance)
{
    makeNotifier(true);
    DomainSubscription panelRecord = cachedSubscription();
    // No limit and no expiry: the two gaps that the header of the import may fill.
    panelRecord.transferLimit = 0;
    panelRecord.expiredAt.reset();
    holders->get(subscriptionInfoProvider).setState(panelRecord);
    // The header reports 10 bytes up, 20 down, a total of 100 GiB (100LL << 30 = 107374182400; a
    // plain int would overflow) and an end in seconds. 1900000000 seconds become 1900000000000000
    // microseconds in the check below.
    hooks.push_back(notifier->services().currentProfileTraffic.set([] {
        return std::optional(ProfileTraffic { {}, 10, 20, 100LL << 30, 1'900'000'000 });
    }));
    notifier->profileImportSucceeded();
    // Read without waiting: the holder is filled before profileImportSucceeded returns.
    const auto filled = holders->get(subscriptionInfoProvider).state();
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->transferLimit, 100LL << 30);
    EXPECT_EQ(filled->uploadedBytes, 10);
    EXPECT_EQ(filled->expiredAt, DateTime::fromMicrosecondsSinceEpoch(1'900'000'000'000'000LL, false));
    // A record with the panel's own allowance is left alone.
    hooks.push_back(notifier->services().currentProfileTraffic.set([] {
        return std::optional(ProfileTraffic { {}, 1, 1, 5, 0 });
    }));
    // The record now has a limit of its own from the first call, so the second header, with a
    // total of 5, must change nothing.
    notifier->profileImportSucceeded();
    EXPECT_EQ(holders->get(subscriptionInfoProvider).state(), filled);
}

TEST_F(SessionRestoreTest, ALateUserOrPaymentRefreshAfterASignOutWritesNothingBack)
{
    makeNotifier(true);
    delayPath(QStringLiteral("/user/info"), 400);
    // Both refreshes are started before the sign-out and awaited after it, so each has to notice
    // by itself that its session has ended.
    auto userRefresh = notifier->refreshUserInfo();
    auto paymentRefresh = notifier->refreshSubscriptionInfoAfterPayment();
    await(notifier->logout());
    // Drops what the sign-out itself called, so an import found at the end can only come from the
    // late refreshes.
    calls.clear();
    await(std::move(userRefresh));
    await(std::move(paymentRefresh));
    // Whatever the refusal of the re-sent reads sets off has time to finish.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(800));

    // A voluntary sign-out stays one: no expiry message, nothing left pending.
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
    EXPECT_EQ(store->getString(QStringLiteral("deferred_account_cleanup_email")), std::nullopt);

    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().userInfo, std::nullopt);
    EXPECT_EQ(notifier->state().subscriptionInfo, std::nullopt);
    EXPECT_FALSE(notifier->state().isLoading);
    EXPECT_EQ(holders->get(userInfoProvider).state(), std::nullopt);
    EXPECT_EQ(holders->get(subscriptionInfoProvider).state(), std::nullopt);
    // The cached records must stay away too, or the next start would show the account that was
    // signed out.
    for (const char* key : { "xboard_domain_user", "xboard_domain_subscription" })
        EXPECT_EQ(store->getString(QString::fromLatin1(key)), std::nullopt) << key;
    EXPECT_FALSE(calls.join(u',').contains(QStringLiteral("import"))) << calls.join(u',').toStdString();
}

TEST_F(SessionRestoreTest, AnExpiryBeyondAnyDateInTheImportHeaderMeansNoEnd)
{
    makeNotifier(true);
    DomainSubscription panelRecord = cachedSubscription();
    panelRecord.transferLimit = 0;
    panelRecord.expiredAt.reset();
    holders->get(subscriptionInfoProvider).setState(panelRecord);
    // Both values are too large to be turned into microseconds: 99999999999999 * 1000000 is about
    // 1.0e20, while a qint64 ends near 9.2e18. They must lead to no end at all and not to a
    // wrapped date in the past.
    for (const qint64 expire : { qint64(99'999'999'999'999), std::numeric_limits<qint64>::max() }) {
        hooks.push_back(notifier->services().currentProfileTraffic.set([expire] {
            return std::optional(ProfileTraffic { {}, 10, 20, 100LL << 30, expire });
        }));
        // Removed in each round, so that the wait below is met by this round's write and not by
        // the one before.
        store->remove(QStringLiteral("xboard_domain_subscription"));
        notifier->profileImportSucceeded();
        // The filled record is also cached, in the background.
        ASSERT_TRUE(test::waitUntil(
            [&] { return store->getString(QStringLiteral("xboard_domain_subscription")).has_value(); }));
        const auto filled = holders->get(subscriptionInfoProvider).state();
        ASSERT_TRUE(filled);
        EXPECT_EQ(filled->expiredAt, std::nullopt) << expire;
        // Without an end the subscription counts as running, so an overflow here cannot lock the
        // account out.
        EXPECT_FALSE(DomainSubscriptionX::isExpired(*filled));
        // Puts back the record without a limit. The filled one would be left alone in the second
        // round, which would then prove nothing.
        holders->get(subscriptionInfoProvider).setState(panelRecord);
        // Lets the background save resume past its write and end.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }
}

TEST_F(SessionRestoreTest, AReadRefusedWhileASignOutRunsDoesNotTurnItIntoAnExpiry)
{
    makeNotifier(false);
    ASSERT_TRUE(await(notifier->login(kEmail, kPassword)));
    // The sign-in has released its holds by now, so its background work does not mix with the
    // sign-out under test.
    ASSERT_TRUE(test::waitUntil([&] { return holds == 0; }));
    // The last step of the sign-out takes a while; a read of the old session
    // is refused by the panel in the meantime.
    hooks.push_back(notifier->services().savePreferences.set(
        []() -> QCoro::Task<> { co_await sleepFor(std::chrono::milliseconds(900)); }));
    // The read is held for about 300 ms and the sign-out's last step for 900 ms, so the refusal
    // arrives while the sign-out is still running. Keep the first number well below the second.
    delayPath(QStringLiteral("/user/info"), 300);
    auto refresh = notifier->refreshUserInfo();
    await(notifier->logout());
    await(std::move(refresh));
    // Waits on a condition that is never true, simply to let the event loop run for 1.5 seconds,
    // so that a late expiry would have time to show.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1500));

    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
    EXPECT_EQ(store->getString(QStringLiteral("deferred_account_cleanup_email")), std::nullopt);
}

namespace {

using test::Afterlife;

/// One notifier's holders, hooks and life, kept for the whole table so that
/// a late call lands where it is counted. `finished` completes with the
/// operation's last background step, or with the notifier's end.
struct SessionRun {
    SessionRun()
    {
        holders.get(initialTokenProvider).setState(true);
        // The listeners share ownership of the counter, so they can count no matter when they are
        // called. They are attached to the holders, which outlive the session, and so also catch a
        // late write to a record.
        const auto note = [l = life](const auto&) { l->note(); };
        holders.get(userInfoProvider).listen(note);
        holders.get(subscriptionInfoProvider).listen(note);
    }
    std::shared_ptr<Afterlife> life = std::make_shared<Afterlife>();
    HolderContainer holders;
    HookRegistrations hooks;
    std::shared_ptr<Completer<bool>> finished = Completer<bool>::create();
};

// Ties the notifier's life to its run. While the notifier is being built, run means the
// constructor's parameter; the member of that name is declared after the notifier and not yet
// bound.
struct WatchedSession {
    WatchedSession(SessionRun& run, std::shared_ptr<BoardStorageService> storage,
                   std::shared_ptr<SharedPrefsStorage> prefs)
        : notifier(run.holders, storage, prefs,
                   std::make_shared<OssModeManager>(storage, nullptr,
                                                    [this] { return notifier.services().clearSubscribeUrlPool(); }))
        , run(run)
    { }
    // Runs before the notifier itself is destroyed, so calls made during its destruction already
    // count as late. Completing the future then releases an operation still waiting for a last
    // step that will not come.
    ~WatchedSession()
    {
        run.life->gone = true;
        run.finished->complete(false);
    }
    BoardUserAuthNotifier notifier;
    SessionRun& run;
};

QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

QCoro::Task<> nothing()
{
    co_return;
}

// Takes the pointer by value, so the coroutine's frame keeps the completer alive until it has run.
QCoro::Task<> finishing(std::shared_ptr<Completer<bool>> finished)
{
    finished->complete(true);
    co_return;
}

} // namespace

// The session is destroyed at one await after another. Whatever the operation still does
// afterwards must not reach a service or a holder, which the counters in the runs record.
TEST_F(SessionRestoreTest, DestroyedAtAnyAwaitTheRestoreOrASignInEndsWithoutReachingItsNeighbours)
{
    DomainUser cached;
    cached.email = kEmail;
    cached.uuid = QStringLiteral("old-uuid");
    await(storageService->saveUserEmail(kEmail));
    await(storageService->saveCachedRecord(CachedRecordSpec::domainUser, cached));
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(BoardUserAuthNotifier&, SessionRun&)> run;
        /// The last step: the fresh subscription's import, else the pool's discovery.
        bool endsWithImport;
    };
    const Case cases[] = {
        { "the restore at start-up: cache, token check, fresh records",
          [](BoardUserAuthNotifier& n, SessionRun& run) -> QCoro::Task<> {
              co_await n.quickAuth();
              // quickAuth returns before the background part is done, so the case stays open until
              // the last step or the end of the session completes the future.
              co_await run.finished->future();
          },
          true },
        { "a sign-in: records, their import and the pool's warm-up",
          [](BoardUserAuthNotifier& n, SessionRun& run) -> QCoro::Task<> {
              co_await n.login(kEmail, kPassword);
              co_await run.finished->future();
          },
          false },
    };
    // Keeps each run to the end of the test, because a late call may arrive long after its session
    // is gone and the next one has begun.
    std::vector<std::shared_ptr<SessionRun>> runs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::destroyAtEachTurn<WatchedSession, void>(
            [&] {
                auto run = std::make_shared<SessionRun>();
                runs.push_back(run);
                auto watched = std::make_unique<WatchedSession>(*run, storageService, prefs);
                watched->notifier.recordRetryStep = std::chrono::milliseconds(50);
                // Each neighbour answers a turn later, as the application's own do.
                SessionServices& s = watched->notifier.services();
                // The hooks hold copies of the shared pointers and no reference to the session, so
                // a call after its destruction still finds a valid counter.
                const auto life = run->life;
                const std::shared_ptr<Completer<bool>> finished = run->finished;
                const bool endsWithImport = c.endsWithImport;
                run->hooks.push_back(s.holdBootstrapCore.set([life](bool) { life->note(); }));
                run->hooks.push_back(s.currentProfileId.set([life] {
                    life->note();
                    return QStringLiteral("100");
                }));
                run->hooks.push_back(s.getFlag.set([life](QString) {
                    life->note();
                    return false;
                }));
                run->hooks.push_back(s.preWarmSupportChat.set([life] { life->note(); }));
                run->hooks.push_back(s.waitNetworkSettled.set([life] {
                    life->note();
                    return test::aTurnAfter(answer(false));
                }));
                // In the restore, the plain import ends the case. A forced import, and any import
                // during the sign-in, only takes its turn and leaves the future open.
                run->hooks.push_back(s.importSubscription.set([life, finished, endsWithImport](QString, bool force) {
                    life->note();
                    return test::aTurnAfter(endsWithImport && !force ? finishing(finished) : nothing());
                }));
                // Answers that the pool is stale, so that the discovery below is called; in the
                // sign-in that is the step which completes the future.
                run->hooks.push_back(s.subscribeUrlPoolIsStale.set([life] {
                    life->note();
                    return test::aTurnAfter(answer(true));
                }));
                run->hooks.push_back(s.discoverSubscribeUrls.set([life, finished] {
                    life->note();
                    return test::aTurnAfter(finishing(finished));
                }));
                return watched;
            },
            [&](WatchedSession& w) { return c.run(w.notifier, w.run); });
    }
    // Summed only after both cases, so calls that arrived during a later round are included.
    int late = 0;
    for (const auto& run : runs)
        late += run->life->late;
    EXPECT_EQ(late, 0);
}
