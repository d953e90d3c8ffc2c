/*
 * Exercises the load-failed panel's model and view: which error texts earn a network check, how
 * its verdict changes the shown reason, and when a retry runs. The fixture builds settings whose
 * callbacks count their calls and read fixture members, so a test steers a model through those
 * members even after building it. Time is moved by a manual scheduler, while spin lets pending
 * coroutines run. The last test loads the QML and looks at the items themselves.
 */
#include "common/async/completer.h"
#include "common/async/unhandled_error.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "views/signin/load_failed_model.h"
#include "views/views_state_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

TEST(LoadFailed, ReasonsWithThePanelsErrorCodeOrTheSignInTextAreNotDiagnosed)
{
    // The bracketed code counts with full-width or ASCII brackets, in either case and with spaces
    // around its parts.
    EXPECT_FALSE(worthDiagnosing(QStringLiteral("订单不存在（错误码：404）")));
    EXPECT_FALSE(worthDiagnosing(QStringLiteral("Not found (CODE:500)")));
    EXPECT_FALSE(worthDiagnosing(QStringLiteral("x ( code : 7 )")));
    EXPECT_FALSE(worthDiagnosing(QStringLiteral("Please log in first")));
    EXPECT_TRUE(worthDiagnosing(QStringLiteral("Connection timed out")));
    // A code outside brackets does not match, so this reason still earns a check.
    EXPECT_TRUE(worthDiagnosing(QStringLiteral("code 500 without brackets")));
}

class LoadFailedView : public ViewsStateFixture {
protected:
    // The callbacks hold this and read the members when they run, so setting verdict or retryGate
    // after this call still takes effect.
    LoadFailedSettings settings(const QString& error)
    {
        return LoadFailedSettings {
            .title = QStringLiteral("Load failed"),
            .error = error,
            .onRetry = [this]() -> QCoro::Task<> {
                ++retries;
                // The local copy keeps the completer alive across the wait, even if a test
                // replaces the member. A null gate lets the retry run straight through.
                auto gate = retryGate;
                if (gate)
                    co_await gate->future();
                if (retryFails)
                    throw std::runtime_error("still unreachable");
            },
            .diagnose = [this]() -> QCoro::Task<NetDiagnosis> {
                ++checks;
                co_return NetDiagnosis { verdict, {} };
            },
            .scheduler = &clock,
        };
    }

    ManualScheduler clock;
    int retries = 0;
    int checks = 0;
    bool retryFails = false;
    NetVerdict verdict = NetVerdict::serverUnreachable;
    std::shared_ptr<Completer<bool>> retryGate;
};

TEST_F(LoadFailedView, TheCheckReplacesTheReasonOnlyWhenTheUserIsOfflineOrIntercepted)
{
    LoadFailedModel unreachable(settings(QStringLiteral("Connection timed out")));
    spin(10ms);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(unreachable.reason(), QStringLiteral("Connection timed out"));

    // The first model already has its answer, so the new verdict reaches only models that check
    // from here on.
    verdict = NetVerdict::offline;
    LoadFailedModel offline(settings(QStringLiteral("Connection timed out")));
    spin(10ms);
    EXPECT_EQ(offline.reason(), QStringLiteral("No network connection. Check your network settings."));

    LoadFailedModel coded(settings(QStringLiteral("Plan gone (code: 404)")));
    spin(10ms);
    // Still 2: one check each for the first two models and none for this one, whose bracketed code
    // rules it out.
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(coded.reason(), QStringLiteral("Plan gone (code: 404)"));

    LoadFailedModel raw(settings(QStringLiteral("SocketException: Connection refused (OS Error: errno = 111)")));
    EXPECT_FALSE(raw.reason().contains(QStringLiteral("SocketException")));
}

TEST_F(LoadFailedView, OneRetryAtATimeAndAFailingRetryIsCaughtAndLogged)
{
    // Set before the first retry, which then hangs until complete() is called, so that the second
    // retry() meets one in flight.
    retryGate = Completer<bool>::create();
    retryFails = true;
    LoadFailedModel model(settings(QStringLiteral("x (code: 1)")));
    int unhandled = 0;
    const auto previous = setUnhandledErrorHandler([&](std::exception_ptr) { ++unhandled; });
    model.retry();
    model.retry();
    EXPECT_TRUE(model.retrying());
    EXPECT_EQ(retries, 1);
    retryGate->complete(true);
    spin(20ms);
    // The handler refers to a local counter, so the previous one must be back before this function
    // ends.
    setUnhandledErrorHandler(previous);
    EXPECT_EQ(unhandled, 0);
    EXPECT_FALSE(model.retrying());
    // runRetry() passes the exception on to its caller, where retry() kept it. The gate is already
    // complete, so this run does not hang.
    EXPECT_THROW(await(model.runRetry()), std::runtime_error);
    EXPECT_EQ(retries, 2);
}

TEST_F(LoadFailedView, ComingBackAfterTwentySecondsRetriesByItself)
{
    LoadFailedModel model(settings(QStringLiteral("x (code: 1)")));
    model.setActive(true);
    model.setActive(false);
    clock.advance(10s);
    model.setActive(true);
    spin(10ms);
    EXPECT_EQ(retries, 0) << "10 s after it first appeared";
    model.setActive(false);
    // The clock now stands at 25 s, yet only 15 s after the last return: coming back early does
    // not restart the count.
    clock.advance(15s);
    model.setActive(true);
    spin(10ms);
    EXPECT_EQ(retries, 1);
    model.setActive(true);
    spin(10ms);
    EXPECT_EQ(retries, 1) << "still active is no return";
}

TEST_F(LoadFailedView, DrawsWithoutWarningsAndTheStaleStripOnlyWhenStale)
{
    auto s = settings(QStringLiteral("Connection timed out"));
    s.hasCustomerService = [] { return false; };
    LoadFailedModel model(std::move(s));
    expose(QStringLiteral("failed"), &model);
    ASSERT_NE(load(R"(
Item {
    LoadFailedView { width: parent.width; height: parent.height / 2; model: failed }
    StaleDataNotice {
        objectName: "notice"
        y: parent.height / 2; width: parent.width; height: parent.height / 2
        stale: false
        child: Component { Rectangle { objectName: "body"; color: "gray" } }
    }
}
)"),
              nullptr);
    EXPECT_FALSE(find("load-failed-support")->isVisible());
    EXPECT_EQ(find("load-failed-reason")->property("text").toString(), QStringLiteral("Connection timed out"));
    auto* notice = find("notice");
    EXPECT_FALSE(find("stale-data-notice")->isVisible());
    // Without the strip the body starts at the very top; once stale is set, the strip pushes it
    // down.
    EXPECT_DOUBLE_EQ(find("stale-data-body")->y(), 0);
    notice->setProperty("stale", true);
    settle(30);
    EXPECT_TRUE(find("stale-data-notice")->isVisible());
    EXPECT_GT(find("stale-data-body")->y(), 0);
    grab(QStringLiteral("load-failed-view"));
    // The strip's message may carry a panel's error text: a tag in it must
    // not fetch anything.
    QTcpServer tracker;
    ASSERT_TRUE(tracker.listen(QHostAddress::LocalHost));
    notice->setProperty(
        "message",
        QStringLiteral("<img src=\"http://127.0.0.1:%1/seen.png\">refresh failed").arg(tracker.serverPort()));
    // Nothing should arrive, so this waits out the full 1.5 s before it passes.
    EXPECT_FALSE(waitUntil([&] { return tracker.hasPendingConnections(); }, std::chrono::milliseconds(1500)));
    // The QML tree is bound to the local model, so it goes first; the fixture would drop it only
    // after the model was gone.
    root.reset();
}

} // namespace
} // namespace kestivo::test
