/*
 * Runs profile imports against a local HTTP stub and a FakeApp that holds the profiles, plays the
 * core and records what the service asks of it. A successful import downloads, validates, adds and
 * applies the new profile, then cleans up the old subscription. The tests stop that path at
 * different points and check what remains: the profile list, the current id, body files, reports
 * and the rebase steps. The last test destroys the service in the middle of an import and counts
 * calls that arrive after it is gone.
 */
#include "app/import/board_profile_import_service.h"
#include "common/async/network_transition_gate.h"
#include "core/mihomo/core_error.h"
#include "l10n/app_localizations.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/import_fixture.h"
#include "subscription/subscription_downloader.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"
#include "support/destroy_at_each_turn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace kestivo;
using test::FakeApp;
using test::HttpStub;
using test::StubReply;

namespace {

QString en(const char* key)
{
    return AppLocalizations::englishText(QString::fromLatin1(key));
}

// Carries the choices that an import must hand over to its successor: picks, unfolded groups,
// current group and the update flag. Tests also compare against a fresh copy of it to prove that a
// failed import left the profile untouched.
Profile oldSubscription()
{
    Profile p;
    p.id = QStringLiteral("100");
    p.url = QStringLiteral("https://old.example/s");
    p.selectedMap.insert(QStringLiteral("PROXY"), QStringLiteral("JP 02"));
    p.unfoldSet.insert(QStringLiteral("PROXY"));
    p.currentGroupName = QStringLiteral("PROXY");
    p.autoUpdate = false;
    return p;
}

// Has no address, which marks it as a local file and not a subscription, so the cleaning step must
// leave it alone.
Profile localFile()
{
    Profile p;
    p.id = QStringLiteral("50");
    return p;
}

class BoardProfileImportServiceTest : public test::SubscriptionTest {
protected:
    // Waits for the import to finish and collects its progress in steps. The list is not cleared
    // here, so a second run in one test appends to the first run's entries.
    ImportResult run(BoardProfileImportService& service, const QString& url, std::function<bool()> cancelled = {})
    {
        return test::await(service.importSubscription(
            url, cancelled, [this](ImportStatus status, const QString&) { steps.append(status); }));
    }

    QList<ImportStatus> steps;
};

} // namespace

TEST_F(BoardProfileImportServiceTest, ImportsAppliesCarriesChoicesOverAndRemovesOtherSubscriptions)
{
    HttpStub stub;
    StubReply body;
    body.body = plainConfig();
    // The file name in this header becomes the label of the new profile.
    body.headers = { { "content-disposition", "attachment; filename=\"New Plan\"" } };
    stub.set(QStringLiteral("/s"), body);
    FakeApp app;
    app.profiles = { localFile(), oldSubscription() };
    app.current = QStringLiteral("100");
    BoardProfileImportService service(app.services());

    const ImportResult result = run(service, stub.url(QStringLiteral("/s")));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(steps,
              (QList<ImportStatus> { ImportStatus::downloading, ImportStatus::validating, ImportStatus::adding,
                                     ImportStatus::cleaning, ImportStatus::success }));
    // Profiles 50 and 100 plus the new one make three, and cleaning removes 100, so the local file
    // and the new profile remain.
    ASSERT_EQ(app.profiles.size(), 2);
    EXPECT_EQ(app.profiles.first().id, QStringLiteral("50"));
    const Profile& fresh = app.profiles.last();
    EXPECT_EQ(app.current, fresh.id);
    EXPECT_EQ(fresh.label, QStringLiteral("New Plan"));
    EXPECT_EQ(fresh.selectedMap, oldSubscription().selectedMap);
    EXPECT_EQ(fresh.unfoldSet, oldSubscription().unfoldSet);
    EXPECT_EQ(fresh.currentGroupName, QStringLiteral("PROXY"));
    EXPECT_FALSE(fresh.autoUpdate);
    // The list has one entry per apply, holding the import flag as it stood at that moment. The
    // flag must be up during the single apply and down again once the import has ended.
    EXPECT_EQ(app.importFlagDuringApply, QList<bool> { true });
    EXPECT_FALSE(app.importFlag);
    // The effects of the removed profile are cleared by its id, and the new profile's are left in
    // place.
    EXPECT_EQ(app.cleared, QStringList { QStringLiteral("100") });
    // The rebase is opened first and committed at the end of a good import. A failed download ends
    // it with discard instead, as the deadline test shows.
    EXPECT_EQ(app.watcher, (QStringList { QStringLiteral("rebase"), QStringLiteral("commit") }));
    EXPECT_TRUE(app.reports.isEmpty());
}

// The download itself succeeds but holds no usable node. The import must stop before a profile is
// added, so neither the list nor the current id changes and no body file stays behind.
TEST_F(BoardProfileImportServiceTest, BodyWithoutRealNodesKeepsThePreviousProfile)
{
    HttpStub stub;
    StubReply internal;
    // The padding adds 120 bytes without adding a node, so the body is not tiny and the missing
    // nodes are what fails it.
    internal.body = internalOnlyConfig() + QByteArray(120, '#');
    stub.set(QStringLiteral("/s"), internal);
    FakeApp app;
    app.profiles = { oldSubscription() };
    app.current = QStringLiteral("100");
    BoardProfileImportService service(app.services());

    const ImportResult result = run(service, stub.url(QStringLiteral("/s")));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, en("impErrNoNodes"));
    EXPECT_EQ(app.profiles, QList<Profile> { oldSubscription() });
    EXPECT_EQ(app.current, QStringLiteral("100"));
    EXPECT_TRUE(app.bodyFiles().isEmpty());
    // The report joins the error type and a more precise reason with a bar.
    EXPECT_EQ(app.reports, QStringList { QStringLiteral("subscription_import_failed unknownError|no_real_nodes") });
}

// The kind of exception decides the outcome. A CoreSetupException means the core refused this
// configuration, so the new profile is taken back and the old one made current again.
TEST_F(BoardProfileImportServiceTest, CoreRejectionRollsBackToThePreviousProfile)
{
    HttpStub stub;
    StubReply body;
    body.body = plainConfig();
    stub.set(QStringLiteral("/s"), body);
    FakeApp app;
    app.profiles = { oldSubscription() };
    app.current = QStringLiteral("100");
    app.onApply = [] { throw CoreSetupException(QStringLiteral("duplicate_proxy_name"), QStringLiteral("dup")); };
    BoardProfileImportService service(app.services());

    const ImportResult result = run(service, stub.url(QStringLiteral("/s")));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(app.current, QStringLiteral("100"));
    EXPECT_EQ(app.profiles, QList<Profile> { oldSubscription() });
    // The one cleared id belongs to the profile just added. Clearing 100 here would damage the
    // profile being restored.
    ASSERT_EQ(app.cleared.size(), 1);
    EXPECT_NE(app.cleared.first(), QStringLiteral("100"));
    EXPECT_FALSE(app.importFlag);

    // Any other failure keeps the new profile, without removing the old one.
    app.onApply = [] { throw std::runtime_error("core not ready"); };
    app.cleared.clear();
    EXPECT_FALSE(run(service, stub.url(QStringLiteral("/s"))).success);
    // The new profile stays and remains current next to the old one. Nothing is cleared, because
    // cleaning belongs to a successful import.
    EXPECT_EQ(app.profiles.size(), 2);
    EXPECT_NE(app.current, QStringLiteral("100"));
    EXPECT_TRUE(app.cleared.isEmpty());
}

// A core that accepts the profile but lists no groups gets exactly one more apply. The import then
// fails, yet the new profile is kept and stays current.
TEST_F(BoardProfileImportServiceTest, AppliesAgainOnceWhenTheCoreGivesNoGroups)
{
    HttpStub stub;
    StubReply body;
    body.body = plainConfig();
    stub.set(QStringLiteral("/s"), body);
    FakeApp app;
    app.groups = false;
    BoardProfileImportService::Timings timings;
    // Shortens the wait around the second apply so that the test does not sit through the default.
    timings.reapplyWait = std::chrono::milliseconds(50);
    BoardProfileImportService service(app.services(), timings);
    const ImportResult result = run(service, stub.url(QStringLiteral("/s")));
    EXPECT_FALSE(result.success);
    // One entry is recorded per apply, so two entries mean the first try and a single repeat.
    EXPECT_EQ(app.importFlagDuringApply.size(), 2);
    ASSERT_EQ(app.profiles.size(), 1);
    EXPECT_EQ(app.current, app.profiles.first().id);
}

TEST_F(BoardProfileImportServiceTest, SameAddressTwiceAndCancellationBeforeAdding)
{
    HttpStub stub;
    StubReply slow;
    slow.body = plainConfig();
    // The late reply keeps the first import busy while the second one asks for the same address.
    slow.headDelayMs = 300;
    stub.set(QStringLiteral("/s"), slow);
    FakeApp app;
    app.profiles = { oldSubscription() };
    app.current = QStringLiteral("100");
    BoardProfileImportService service(app.services());
    bool cancel = false;
    // The task is started but not awaited yet. Its cancel check reads the local variable by
    // reference, so a change made further down reaches the running import.
    auto first = service.importSubscription(stub.url(QStringLiteral("/s")), [&] { return cancel; }, {});
    // The second request is turned away with a message at once and does not disturb the first.
    const ImportResult second = test::await(service.importSubscription(stub.url(QStringLiteral("/s")), {}, {}));
    EXPECT_EQ(second.message, en("impInProgressWait"));
    // Set while the first download is still under way, so the import ends before a profile is
    // added. A cancellation is the user's choice and is not reported as a failure.
    cancel = true;
    const ImportResult cancelled = test::await(std::move(first));
    EXPECT_EQ(cancelled.message, en("impCanceled"));
    EXPECT_EQ(app.profiles, QList<Profile> { oldSubscription() });
    EXPECT_TRUE(app.bodyFiles().isEmpty());
    EXPECT_TRUE(app.reports.isEmpty());
}

// Three times matter here: the service gives up after 300 ms, the stub answers after 1200 ms and
// the downloader would wait 5000 ms. The service's own deadline therefore ends the import.
TEST_F(BoardProfileImportServiceTest, DownloadPastTheDeadlineIsStoppedAndLeavesNothing)
{
    HttpStub stub;
    StubReply slow;
    slow.body = plainConfig();
    slow.headDelayMs = 1200;
    stub.set(QStringLiteral("/s"), slow);
    // These timings are shared by the whole process, so the test puts the defaults back at its
    // end. Otherwise later tests would run with this limit.
    subscription::SubscriptionDownloader::timings().direct = std::chrono::milliseconds(5000);
    FakeApp app;
    BoardProfileImportService::Timings timings;
    timings.download = std::chrono::milliseconds(300);
    BoardProfileImportService service(app.services(), timings);

    const ImportResult result = run(service, stub.url(QStringLiteral("/s")));
    EXPECT_EQ(result.message, en("impErrNetwork"));
    EXPECT_EQ(app.reports,
              QStringList { QStringLiteral("subscription_import_failed downloadError|download_deadline") });
    // Well past the moment the server would have answered.
    test::spin(std::chrono::milliseconds(1800));
    // The answer that came too late must not have written a body file, and the rebase opened at
    // the start must have been discarded.
    EXPECT_TRUE(app.bodyFiles().isEmpty());
    EXPECT_EQ(app.watcher, (QStringList { QStringLiteral("rebase"), QStringLiteral("discard") }));
    EXPECT_TRUE(app.profiles.isEmpty());
    subscription::SubscriptionDownloader::timings() = {};
}

// The user still gets the download message, but a failure that is expected for a blocked
// subscription is kept out of the reports.
TEST_F(BoardProfileImportServiceTest, RefusedDownloadIsNotReportedWhenTheSubscriptionIsAlreadyUnusable)
{
    HttpStub stub;
    FakeApp app;
    auto services = app.services();
    services.subscription.subscriptionBlockedLocally = [] { return true; };
    BoardProfileImportService service(services);
    const ImportResult result = run(service, stub.url(QStringLiteral("/missing")));
    EXPECT_EQ(result.message, en("impErrDownload"));
    EXPECT_TRUE(app.reports.isEmpty());
}

// Errors are told apart by their text, and wrapped texts contain several markers. A refused
// connection inside a download failure counts as a network error, while HTTP 404 inside the same
// wrapper stays a download error.
TEST_F(BoardProfileImportServiceTest, ClassifiesFailureTexts)
{
    using T = ImportErrorType;
    // The type alone does not fix the message: the four downloadError rows give four different
    // ones, so userFriendlyMessage must look at the text as well.
    const struct {
        QString text;
        T type;
        const char* message;
    } cases[] = {
        { QStringLiteral("Exception: 下载配置超时(120s)"), T::downloadError, "impErrNetwork" },
        { QStringLiteral("Exception: 下载配置失败: Exception: 网络连接失败: Connection refused"), T::networkError,
          "impErrNetwork" },
        { QStringLiteral("Exception: 下载配置失败: Exception: HTTP请求失败: HTTP 404"), T::downloadError,
          "impErrDownload" },
        { QStringLiteral("Exception: 下载配置失败: FormatException: bad"), T::downloadError, "impErrDownloadRequest" },
        { QStringLiteral("Exception: ") + QString::fromUtf8(BoardProfileImportService::kNoRealNodesText),
          T::unknownError, "impErrNoNodes" },
        { QStringLiteral("下载配置失败: Exception: ") + en("subFormatErrorGuide"), T::downloadError,
          "subMismatchUser" },
        { QStringLiteral("保存失败"), T::storageError, "impErrStorage" },
        { QStringLiteral("something odd"), T::unknownError, "impErrUnknown" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BoardProfileImportService::classifyError(c.text), c.type) << c.text.toStdString();
        EXPECT_EQ(
            BoardProfileImportService::userFriendlyMessage(c.text, BoardProfileImportService::classifyError(c.text)),
            en(c.message))
            << c.text.toStdString();
    }
}

TEST_F(BoardProfileImportServiceTest, ImportCancelledDuringANetworkRebuildIsNeitherRunAgainNorReported)
{
    // Signing out rebuilds the data path while the download fails: the
    // signed-out account's subscription is not fetched a second time.
    HttpStub stub;
    StubReply failing;
    failing.status = 502;
    failing.headDelayMs = 300;
    stub.set(QStringLiteral("/s"), failing);
    FakeApp app;
    app.profiles = { oldSubscription() };
    app.current = QStringLiteral("100");
    BoardProfileImportService service(app.services());
    // The gate is one object for the whole process, so each begin in this test is matched by an
    // end. A gate left open would affect later tests.
    auto& gate = NetworkTransitionGate::instance();
    bool cancel = false;
    // The request starts at about 0 ms, the gate opens and the import is cancelled at 100, the
    // gate closes at 200 and the 502 arrives at 300. The failure thus falls on an import that saw
    // a rebuild but is no longer wanted.
    QTimer::singleShot(100, [&] {
        gate.begin();
        cancel = true;
    });
    QTimer::singleShot(200, [&] { gate.end(); });

    const ImportResult result = run(service, stub.url(QStringLiteral("/s")), [&] { return cancel; });
    EXPECT_EQ(result.message, en("impCanceled"));
    // One request reached the server, so the cancelled import was not retried.
    EXPECT_EQ(stub.targets().size(), 1);
    EXPECT_TRUE(app.reports.isEmpty());
    EXPECT_EQ(app.profiles, QList<Profile> { oldSubscription() });
    EXPECT_TRUE(app.bodyFiles().isEmpty());

    // Not cancelled, the same failure is run once more after the rebuild.
    QTimer::singleShot(100, [&] { gate.begin(); });
    // The rebuild again lies inside the first request, so that failure earns a retry. The retry
    // runs with no rebuild, and its failure is final.
    QTimer::singleShot(200, [&] { gate.end(); });
    EXPECT_FALSE(run(service, stub.url(QStringLiteral("/s"))).success);
    // The count includes the cancelled run above: one request there and two here.
    EXPECT_EQ(stub.targets().size(), 3);
    // Reported once, after the second failure, with no transition of its own.
    EXPECT_EQ(app.reports, QStringList { QStringLiteral("subscription_import_failed downloadError") });
}

namespace {

/// What the service asks of its neighbours once it is gone.
struct LateCalls {
    bool serviceGone = false;
    int count = 0;
};

// Wraps a neighbour so that a call made after the service has gone is counted and then still
// passed on, which leaves the neighbour's behaviour as it was. The capture takes the old function
// before the assignment replaces it. The LateCalls object is held by pointer and must outlive the
// wrapper.
template <typename R, typename... A> void countWhenGone(Required<R(A...)>& f, LateCalls* late)
{
    f = [inner = f.function(), late](A... args) -> R {
        if (late->serviceGone)
            ++late->count;
        return inner(std::move(args)...);
    };
}

/// The neighbour answers a turn later, as the application's own do.
template <typename X, typename... A> void answerATurnLater(Required<QCoro::Task<X>(A...)>& f)
{
    // The inner call is made at once and its answer is held back for a turn. Without that, a fake
    // that finishes immediately would give the service no point of suspension at which it could be
    // destroyed.
    f = [inner = f.function()](A... args) { return test::aTurnAfter<X>(inner(std::move(args)...)); };
}

/// The service under test, telling its neighbours when it goes.
struct WatchedService {
    WatchedService(BoardProfileImportService::Services services, BoardProfileImportService::Timings timings,
                   LateCalls& late)
        : service(std::move(services), timings)
        , late(late)
    {
        // One LateCalls serves every service built for a case, so the flag goes down again for the
        // new one. The count is kept and adds up over all of them.
        late.serviceGone = false;
    }
    // A destructor's body runs before its members are destroyed, so the flag is already up while
    // the service itself is torn down. Calls made from its destructor count as late too.
    ~WatchedService() { late.serviceGone = true; }
    BoardProfileImportService service;
    LateCalls& late;
};

// Turns the import into a task without a result, the form that the void argument of
// destroyAtEachTurn asks for.
QCoro::Task<> resultDropped(QCoro::Task<ImportResult> task)
{
    co_await std::move(task);
}

} // namespace

// Each case drives the import down a different branch, so that the awaits on that branch are met
// as well. Whatever the moment of destruction, neither the neighbours nor the progress callback
// may be called afterwards.
TEST_F(BoardProfileImportServiceTest, DestroyedAtAnyAwaitTheImportEndsWithoutTouchingItsNeighbours)
{
    HttpStub stub;
    StubReply body;
    body.body = plainConfig();
    stub.set(QStringLiteral("/s"), body);
    const QString url = stub.url(QStringLiteral("/s"));

    struct Case {
        const char* name;
        // May be empty. It runs after the defaults are restored and before the neighbours are
        // wrapped, so replacements made here are delayed and counted like the rest.
        std::function<void(FakeApp&, BoardProfileImportService::Services&, bool& cancel)> arrange;
    };
    const Case cases[] = {
        { "applied, the old subscription removed", {} },
        { "refused by the core and rolled back",
          [](FakeApp& app, BoardProfileImportService::Services&, bool&) {
              app.onApply
                  = [] { throw CoreSetupException(QStringLiteral("duplicate_proxy_name"), QStringLiteral("dup")); };
          } },
        { "applied again when the core gives no groups",
          [](FakeApp& app, BoardProfileImportService::Services&, bool&) { app.groups = false; } },
        { "cancelled once added, and taken back",
          [](FakeApp& app, BoardProfileImportService::Services& s, bool& cancel) {
              // Cancelling from inside the apply means the profile has already been added, which
              // forces the path that takes it back. The flag lives outside the factory, so the
              // reference stays valid for every service built.
              app.onApply = [&cancel] { cancel = true; };
              s.app.deleteProfile = [&app](QString id) -> QCoro::Task<> {
                  app.profiles.removeIf([&](const Profile& p) { return p.id == id; });
                  co_return;
              };
              s.undoAppliedAfterLogout = []() -> QCoro::Task<> { co_return; };
          } },
        { "downloaded by the address pool's race",
          [](FakeApp&, BoardProfileImportService::Services& s, bool&) {
              // Replaces the pool's race by a plain download from the given address, which leads
              // the import through this route without needing several servers.
              s.subscription.poolRace
                  = [](QString address, QString) -> QCoro::Task<std::optional<subscription::SubscribeDownloadResult>> {
                  co_return co_await subscription::SubscribeDownloadAttempt::downloadOne(address, {}, std::nullopt);
              };
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        LateCalls late;
        bool cancel = false;
        test::destroyAtEachTurn<WatchedService, void>(
            [&] {
                // A destroyed import can leave the app half changed, with a profile added or the
                // current id moved. The factory therefore restores all of it, including the hook,
                // the groups and the cancel flag, before it builds a service.
                app.profiles = { oldSubscription() };
                app.current = QStringLiteral("100");
                app.onApply = {};
                app.groups = true;
                cancel = false;
                BoardProfileImportService::Services s = app.services();
                if (c.arrange)
                    c.arrange(app, s, cancel);
                // These neighbours return tasks, so each can be given an extra turn. The plain
                // functions below answer directly and are only counted.
                answerATurnLater(s.app.applyProfile);
                answerATurnLater(s.app.inheritFavorites);
                answerATurnLater(s.app.deleteProfile);
                answerATurnLater(s.undoAppliedAfterLogout);
                answerATurnLater(s.app.preferEncrypt);
                answerATurnLater(s.app.fallbackProxyUrl);
                answerATurnLater(s.subscription.poolRace);
                // The counters go on last and sit outside the delays, so they see the call at the
                // moment the service makes it.
                countWhenGone(s.app.profiles, &late);
                countWhenGone(s.app.currentProfileId, &late);
                countWhenGone(s.app.setCurrentProfileId, &late);
                countWhenGone(s.app.setProfile, &late);
                countWhenGone(s.app.deleteProfileById, &late);
                countWhenGone(s.app.setImportInProgress, &late);
                countWhenGone(s.app.applyProfile, &late);
                countWhenGone(s.app.coreHasGroups, &late);
                countWhenGone(s.app.clearEffect, &late);
                countWhenGone(s.app.deleteProfile, &late);
                countWhenGone(s.undoAppliedAfterLogout, &late);
                countWhenGone(s.app.inheritFavorites, &late);
                countWhenGone(s.app.preferEncrypt, &late);
                countWhenGone(s.app.fallbackProxyUrl, &late);
                countWhenGone(s.subscription.poolRace, &late);
                countWhenGone(s.subscription.rebase, &late);
                countWhenGone(s.subscription.commitRebase, &late);
                countWhenGone(s.subscription.discardRebase, &late);
                countWhenGone(s.app.reportIssue, &late);
                countWhenGone(s.app.accountExpiry, &late);
                countWhenGone(s.app.accountBanned, &late);
                countWhenGone(s.subscription.reachableOrigins, &late);
                countWhenGone(s.subscription.poolReportContentInvalid, &late);
                countWhenGone(s.subscription.subscriptionBlockedLocally, &late);
                BoardProfileImportService::Timings timings;
                timings.reapplyWait = std::chrono::milliseconds(20);
                return std::make_unique<WatchedService>(std::move(s), timings, late);
            },
            [&](WatchedService& w) {
                return resultDropped(w.service.importSubscription(
                    url, [&cancel] { return cancel; },
                    [&late](ImportStatus, const QString&) {
                        // Progress reports go to the caller and not to a neighbour, but a late one
                        // is just as wrong, so it is added to the same count.
                        if (late.serviceGone)
                            ++late.count;
                    }));
            });
        // Sums every destruction point of the case, so a single late call at one of them is enough
        // to fail it.
        EXPECT_EQ(late.count, 0);
    }
}
