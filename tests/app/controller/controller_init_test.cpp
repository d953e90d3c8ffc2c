// Start-up of the controller: the optional steps and their reports, the
// connection state it starts in, and the bootstrap core's coordination.

#include "controller_fixture.h"

#include "app/controller/update_resume.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

using ControllerInit = ControllerFixture;

TEST_F(ControllerInit, AFailingOptionalStepReachesTheReportMasked)
{
    // The address carries two things the report must not show, the token and the panel's host.
    // Each gets its own check at the end of the test.
    const QString token = QStringLiteral("9f8e7d6c5b4a39281706f5e4d3c2b1a0");
    const QString address = QStringLiteral("https://sub.example-panel.com/api/v1/client/subscribe?token=") + token;
    // The co_return behind the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore kept in the task and comes out where the step is awaited, not at the
    // call.
    services.updateAutoLaunch = [address](bool) -> QCoro::Task<> {
        throw std::runtime_error(("autostart entry not written for " + address).toStdString());
        co_return;
    };
    int exits = 0;
    services.handleExit = [&exits]() -> QCoro::Task<> {
        ++exits;
        co_return;
    };
    makeController();
    await(controller->init());
    EXPECT_TRUE(holders->get(initProvider).state()) << "start-up goes on";
    EXPECT_EQ(exits, 0);

    // The report travels over loopback HTTP and may arrive after init has returned, hence the
    // wait. It is an ASSERT because find is dereferenced on the next line.
    ASSERT_TRUE(waitUntil([&] { return ingest.count("app_init_step_failed") == 1; }, 15s));
    // The whole JSON is searched, so a secret left in any field fails the test, not just one in
    // the message. The reason for the failure must still be readable.
    const std::string event = ingest.find("app_init_step_failed")->raw.dump();
    EXPECT_NE(event.find("autostart entry not written"), std::string::npos) << event;
    EXPECT_EQ(event.find(token.toStdString()), std::string::npos) << event;
    EXPECT_EQ(event.find("sub.example-panel.com"), std::string::npos) << event;
}

TEST_F(ControllerInit, StartsDisconnectedOrResumesAfterAnUpdate)
{
    // A marker is a version, a bar and the time in ms since the epoch. The third row's is one
    // minute old and from another version, so it resumes; the fourth differs in its version, and
    // that alone stops it.
    const struct {
        const char* what;
        std::optional<QString> marker;
        bool autoRun;
        bool connected;
    } cases[] = {
        { "nothing asks for a connection", std::nullopt, false, false },
        { "automatic start", std::nullopt, true, true },
        { "connected before an update", QStringLiteral("1.2.0+7|%1").arg(QDateTime::currentMSecsSinceEpoch() - 60000),
          false, true },
        { "marker of this version", QStringLiteral("1.3.0+8|%1").arg(QDateTime::currentMSecsSinceEpoch()), false,
          false },
    };
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    // Records the argument of each ask. The expected list { false } thus says two things: the gate
    // was asked exactly once, and not as a user's own action.
    std::vector<bool> guardAsks;
    services.gate.enforceBeforeConnect = [&guardAsks](bool userInitiated) -> QCoro::Task<bool> {
        guardAsks.push_back(userInitiated);
        co_return true;
    };
    makeController();
    // One controller runs init for all the rows, so a row must leave nothing behind for the next:
    // the asks are cleared here and the connection is taken down at the end.
    for (const auto& c : cases) {
        guardAsks.clear();
        if (c.marker)
            await(prefs->setStringValue(UpdateResume::kKey, *c.marker));
        holders->get(appSettingProvider).updateState([&](const AppSettingProps& settings) {
            return settings.copyWith([&](AppSettingProps& s) { s.autoRun = c.autoRun; });
        });
        // The number keeps growing from row to row, so only its rise during this init says
        // anything.
        const int checks = holders->get(checkIpNumProvider).state();
        await(controller->init());
        EXPECT_EQ(lifecycle->startTime().has_value(), c.connected) << c.what;
        EXPECT_EQ(guardAsks, c.connected ? std::vector<bool> { false } : std::vector<bool> {}) << c.what;
        // The marker must be gone even where it did not lead to a connection. Rows without a
        // marker also rely on this, as they do not clear the key themselves.
        EXPECT_FALSE(await(prefs->getStringValue(UpdateResume::kKey))) << c.what;
        if (!c.connected) {
            EXPECT_TRUE(waitUntil([&] { return holders->get(checkIpNumProvider).state() > checks; })) << c.what;
        }
        // Without this the start time of a connected row would still be set when the next row
        // expects none.
        await(controller->updateStatus(false));
    }
    EXPECT_TRUE(toasts.empty());
}

TEST_F(ControllerInit, ARefusedDisclaimerExits)
{
    holders->get(appSettingProvider).updateState([](const AppSettingProps& settings) {
        return settings.copyWith([](AppSettingProps& s) { s.disclaimerAccepted = false; });
    });
    // Captured by reference, so the same controller gets a refusal first and consent at the second
    // init.
    bool agree = false;
    int exits = 0;
    services.showDisclaimer = [&agree]() -> QCoro::Task<bool> { co_return agree; };
    // Only counts, so the process lives on and init can be run a second time.
    services.handleExit = [&exits]() -> QCoro::Task<> {
        ++exits;
        co_return;
    };
    makeController();
    await(controller->init());
    EXPECT_EQ(exits, 1);
    // The refusal must not be stored as consent, or the second init would not have to ask.
    EXPECT_FALSE(global->config().appSetting.disclaimerAccepted);
    agree = true;
    await(controller->init());
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(global->config().appSetting.disclaimerAccepted);
}

/// A fallback inbound that counts its runs and can hold one.
class CountingFallback : public ApiFallbackInjection {
public:
    QCoro::Task<bool> inject(Json&, const std::optional<QString>&) override
    {
        // Counted before the wait, so a test can see that a run has begun while it is still held.
        ++runs;
        if (hold) {
            // The local copy keeps the completer alive while this run is suspended, even when the
            // test resets the member meanwhile.
            auto waiting = hold;
            co_await waiting->future();
        }
        co_return false;
    }
    int runs = 0;
    // Null lets a run pass without waiting.
    std::shared_ptr<Completer<bool>> hold;
};

// A remote configuration not loaded yet that names a fallback node.
class FallbackNodeConfig : public BoardConfigView {
public:
    bool isInitialized() const override { return false; }
    bool isReady() const override { return false; }
    OrderedMap<QString, QString> geoxUrl() const override { return {}; }
    QStringList nodeLineKeep() const override { return {}; }
    QString apiProxyUrl() const override { return {}; }
    QString apiProxyNodeYaml() const override { return QStringLiteral("{name: fallback, type: socks5}"); }
    QStringList allPanelUrls() const override { throw std::logic_error("not initialised"); }
    int activeOssMode() const override { return 0; }
};

TEST_F(ControllerInit, BootstrapRequestsCoalesceAndWaitForHolds)
{
    // The pipeline is built over these services, so they are set first, then the pipeline is
    // remade, and the controller comes last.
    auto fallback = std::make_shared<CountingFallback>();
    pipelineServices.apiFallback = fallback;
    pipelineServices.boardConfig = std::make_shared<FallbackNodeConfig>();
    remakePipeline();
    makeController();

    // Three requests while one run is in progress give one more run.
    fallback->hold = Completer<bool>::create();
    // Detached because the run hangs on the completer: awaiting it here would never return. The
    // task starts at the call, so the count is already 1 on the next line.
    detachTask(controller->ensureBootstrapCore());
    ASSERT_EQ(fallback->runs, 1);
    for (int i = 0; i < 3; ++i)
        await(controller->ensureBootstrapCore());
    // The completer is taken out of the member before it is completed, so the follow-up run finds
    // no hold and goes straight through.
    auto held = fallback->hold;
    fallback->hold.reset();
    held->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !controller->bootstrap().running(); }));
    // One held run plus one for the three requests together.
    EXPECT_EQ(fallback->runs, 2);

    // A held request runs at the release, not before.
    controller->holdBootstrapCore(true);
    await(controller->ensureBootstrapCore());
    EXPECT_EQ(fallback->runs, 2);
    controller->holdBootstrapCore(false);
    ASSERT_TRUE(waitUntil([&] { return fallback->runs == 3 && !controller->bootstrap().running(); }));
    // A release without a hold leaves the count at 0.
    controller->holdBootstrapCore(false);
    // At -1 the next hold would only bring the count back to 0 and so hold nothing.
    EXPECT_EQ(controller->bootstrap().holds(), 0);
    // Gives a run wrongly started by the extra release time to show up in the count.
    spin(100ms);
    EXPECT_EQ(fallback->runs, 3);

    // Signed in: no bootstrap run at all.
    storeProfile(QStringLiteral("1"), profileYaml());
    await(controller->ensureBootstrapCore());
    EXPECT_EQ(fallback->runs, 3);
}

} // namespace
