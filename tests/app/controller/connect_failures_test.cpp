// Every failure of a connect ends disconnected with exactly one toast, and
// nothing of the failed attempt marks the client connected later.

#include "controller_fixture.h"

#include "l10n/app_localizations.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"

#include <QDir>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

class ConnectFailures : public ControllerFixture {
protected:
    /// The client is disconnected and shows just the one error toast.
    void expectOneToastAndDisconnected(const QString& toast)
    {
        EXPECT_FALSE(lifecycle->startTime());
        EXPECT_FALSE(runTime());
        EXPECT_FALSE(lifecycle->loopArmed());
        ASSERT_EQ(toasts.size(), 1u) << toastTexts().join(" | ").toStdString();
        EXPECT_EQ(toasts[0].text, toast);
        EXPECT_EQ(toasts[0].kind, ToastKind::error);
    }
    bool standInRuns() const
    {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == corePath())
                return true;
        }
        return false;
    }
    /// A start-up that leaves the core running from the stored profile.
    void startWithRunningCore()
    {
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        makeController();
        await(controller->init());
        ASSERT_TRUE(core->isInit());
        toasts.clear();
    }
};

TEST_F(ConnectFailures, AProfileWithoutRealNodesNeverReachesTheCore)
{
    storeProfile(QStringLiteral("1"), profileYaml(false));
    makeController();
    await(controller->updateStatus(true));
    expectOneToastAndDisconnected(text("xboardNoAvailableNodes"));
    EXPECT_EQ(controller->status().connectGeneration(), 2);
    EXPECT_FALSE(core->isInit());
    EXPECT_FALSE(standInRuns());
}

TEST_F(ConnectFailures, AFailingTestRunShowsItsClassifiedHint)
{
    QByteArray yaml = profileYaml();
    yaml.replace("{name: Proxy, type: select", "{name: Proxy, type: weird");
    storeProfile(QStringLiteral("1"), yaml);
    useFreeMixedPort();
    makeController();
    await(controller->updateStatus(true));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].text, text("connectFailedCoreNotReady"));
    EXPECT_FALSE(toasts[0].text.contains(QLatin1Char('\n')));
    expectOneToastAndDisconnected(toasts[0].text);
    EXPECT_TRUE(toasts[0].text.contains(QStringLiteral("invalid proxy group type"))) << toasts[0].text.toStdString();
    EXPECT_FALSE(core->isInit());
}

TEST_F(ConnectFailures, ASetUpHungPastTheWatchdogLeavesNoLateStart)
{
    // The core answers its readiness probe late, after the watchdog fired.
    setBehaviours({ { "versionDelayMs", 800 } });
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    watchdog = 400ms;
    makeController();
    await(controller->updateStatus(true));
    expectOneToastAndDisconnected(text("connectTimeoutReset"));

    // The abandoned set-up finishes: no start, apply or exit-address check.
    ASSERT_TRUE(waitUntil([&] { return core->isInit(); }, 30s));
    spin(1500ms);
    expectOneToastAndDisconnected(text("connectTimeoutReset"));
    EXPECT_EQ(holders->get(checkIpNumProvider).state(), 0);
}

TEST_F(ConnectFailures, AStartAbandonedByTheWatchdogStaysAbandoned)
{
    // The listener answers only at the fourth request, after the watchdog
    // has given the attempt up and stopped the lifecycle.
    int requests = 0;
    lifecycleServices.startListener = [&requests]() -> QCoro::Task<bool> { co_return ++requests >= 4; };
    lifecycleServices.stopListener = []() -> QCoro::Task<bool> { co_return true; };
    watchdog = 700ms;
    startWithRunningCore();
    await(controller->updateStatus(true));
    expectOneToastAndDisconnected(text("connectTimeoutReset"));
    spin(2500ms);
    EXPECT_LT(requests, 4) << "the abandoned start asks the listener no more";
    expectOneToastAndDisconnected(text("connectTimeoutReset"));
}

TEST_F(ConnectFailures, AListenerThatNeverAnswersIsAskedNineTimes)
{
    int requests = 0;
    lifecycleServices.startListener = [&requests]() -> QCoro::Task<bool> {
        ++requests;
        co_return false;
    };
    startWithRunningCore();
    await(controller->updateStatus(true));
    EXPECT_EQ(requests, 9);
    expectOneToastAndDisconnected(text("connectFailedCoreNotReady"));
    ASSERT_TRUE(waitUntil([&] { return ingest.count("core_not_ready") == 1; }, 15s));
    EXPECT_NE(ingest.find("core_not_ready")->raw.dump().find("listener_timeout_3s"), std::string::npos);
}

TEST_F(ConnectFailures, AConnectWhileConnectedWhoseListenerFailsLeavesNothingRunning)
{
    bool answering = true;
    lifecycleServices.startListener = [&answering]() -> QCoro::Task<bool> { co_return answering; };
    lifecycleServices.stopListener = []() -> QCoro::Task<bool> { co_return true; };
    startWithRunningCore();
    await(controller->updateStatus(true));
    ASSERT_TRUE(lifecycle->startTime());
    ASSERT_TRUE(runTime());
    EXPECT_TRUE(toasts.empty()) << toastTexts().join(" | ").toStdString();

    // Connected, the listener stops answering and connect is pressed again.
    answering = false;
    await(controller->updateStatus(true));
    expectOneToastAndDisconnected(text("connectFailedCoreNotReady"));
    // Nothing keeps ticking or shows a run time afterwards.
    spin(1500ms);
    expectOneToastAndDisconnected(text("connectFailedCoreNotReady"));
}

TEST_F(ConnectFailures, TheChainRunsOneRequestAtATime)
{
    startWithRunningCore();
    // A disconnect queued right behind a connect runs after it, whatever the
    // connect did.
    QStringList order;
    auto run = [&order](QCoro::Task<> task, QString name) -> QCoro::Task<> {
        co_await std::move(task);
        order.append(name);
    };
    auto connect = run(controller->updateStatus(true), QStringLiteral("connect"));
    auto disconnect = run(controller->updateStatus(false), QStringLiteral("disconnect"));
    await(std::move(disconnect));
    await(std::move(connect));
    EXPECT_EQ(order, QStringList({ "connect", "disconnect" }));
    EXPECT_FALSE(lifecycle->startTime());
    EXPECT_FALSE(runTime());
    EXPECT_TRUE(toasts.empty());
}

} // namespace
