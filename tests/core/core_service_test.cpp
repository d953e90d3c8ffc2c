#include "core/mihomo/core_service.h"
#include "core/mihomo/desktop_mihomo_process.h"
#include "core_runtime_fixture.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;

TEST(LoneSurrogateScrub, ReplacesOnlyUnpairedEscapes)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        { R"({"n":"a\ud83d b"})", R"({"n":"a\ufffd b"})" }, { R"({"n":"\ud83d\ude00"})", R"({"n":"\ud83d\ude00"})" },
        { R"({"n":"\\ud83d"})", R"({"n":"\\ud83d"})" },     { R"({"n":"x\ude00"})", R"({"n":"x\ufffd"})" },
        { R"({"n":"plain"})", R"({"n":"plain"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrubLoneSurrogateEscapes(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

std::shared_ptr<CoreService> userService(const CoreRuntimeFixture& fixture, CoreService::Options options = {},
                                         DesktopMihomoProcess::Timing timing = {})
{
    options.relaunchUnit = std::chrono::milliseconds(50);
    const QString home = fixture.home();
    const QString core = fixture.corePath();
    return makeSharedQObject<CoreService>(
        [home, core, timing](std::shared_ptr<MihomoController> controller) -> std::shared_ptr<CoreLauncher> {
            return makeSharedQObject<DesktopCoreLauncher>(core, home, controller,
                                                          makeSharedQObject<DesktopMihomoProcess>(timing));
        },
        0, options);
}

TEST(CoreService, EveryLaunchWritesItsOwnSecretAndPortAndACrashIsRelaunched)
{
    CoreRuntimeFixture fixture;
    fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    auto service = userService(fixture);
    ASSERT_TRUE(test::await(service->start(CoreRuntimeFixture::profile(), fixture.configPath(), false, false)));
    fixture.clearBehaviours();
    const QString firstSecret = service->secret();
    const quint16 firstPort = service->port();
    EXPECT_EQ(fixture.runningConfig()["secret"], firstSecret.toStdString());
    EXPECT_EQ(fixture.runningConfig()["external-controller"], "127.0.0.1:" + std::to_string(firstPort));
    EXPECT_EQ(QFile(fixture.configPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    QList<MihomoState> states;
    QObject::connect(service.get(), &CoreService::stateChanged, [&](MihomoState s) { states.append(s); });
    ASSERT_TRUE(test::waitUntil([&] { return states.contains(MihomoState::crashed); }));
    ASSERT_TRUE(test::waitUntil([&] { return service->state() == MihomoState::running && !service->isRecovering(); }));
    EXPECT_EQ(service->restartCount(), 1);
    EXPECT_NE(service->secret(), firstSecret);
    EXPECT_EQ(fixture.runningConfig()["secret"], service->secret().toStdString());
    EXPECT_TRUE(test::await(service->controller()->getVersion()));
    test::await(service->stop());
    EXPECT_TRUE(fixture.standInProcesses().isEmpty());
}

TEST(CoreService, StopsRelaunchingAfterThreeAttemptsWithoutAHealthyMinute)
{
    CoreRuntimeFixture fixture;
    fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    auto service = userService(fixture);
    ASSERT_TRUE(test::await(service->start(CoreRuntimeFixture::profile(), fixture.configPath(), false, false)));
    int launches = 1;
    QObject::connect(service.get(), &CoreService::stateChanged, [&](MihomoState s) {
        if (s == MihomoState::running)
            ++launches;
    });
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return service->restartCount() == 3 && !service->isRecovering() && service->state() == MihomoState::crashed;
        },
        std::chrono::seconds(15)));
    test::spin(std::chrono::milliseconds(600));
    EXPECT_EQ(launches, 4);
    EXPECT_EQ(service->state(), MihomoState::crashed);
    test::await(service->stop());
}

// The local socket is a second way in; a core whose socket cannot be had
// still serves over loopback TCP.
TEST(CoreService, LaunchesOverTcpWhenTheLocalSocketCannotBeHad)
{
    const struct {
        const char* name;
        bool failingListener;
        bool longRuntimeDir;
    } cases[] = {
        { "a failing socket listener", true, false },
        { "a socket path past the address limit", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreRuntimeFixture fixture;
        if (c.failingListener)
            fixture.setBehaviours({ { "failBind", { "local" } } });
        if (c.longRuntimeDir)
            fixture.useRuntimeDir(fixture.home() + QLatin1Char('/') + QString(100, QLatin1Char('r')));
        test::LogCapture log;
        CoreService::Options options;
        options.localSocket = true;
        auto service = userService(fixture, options);
        ASSERT_TRUE(test::await(service->start(CoreRuntimeFixture::profile(), fixture.configPath(), false, false)))
            << service->lastStartError().value_or(QString()).toStdString();
        EXPECT_TRUE(test::await(service->controller()->getVersion()));
        EXPECT_EQ(service->controller()->route(), ControlRoute::tcp);
        if (c.longRuntimeDir) {
            EXPECT_FALSE(service->pipeName());
            EXPECT_FALSE(fixture.runningConfig().contains("external-controller-unix"));
            EXPECT_EQ(log.count(QStringLiteral("控制通道只走 TCP")), 1) << log.lines.join('\n').toStdString();
        } else {
            ASSERT_TRUE(service->pipeName());
            EXPECT_TRUE(fixture.runningConfig().contains("external-controller-unix"));
        }
        test::await(service->stop());
        EXPECT_TRUE(fixture.standInProcesses().isEmpty());
    }
}

TEST(CoreService, AFailedWriteIsRetriedOnceAfterRemovingTheFile)
{
    CoreRuntimeFixture fixture;
    for (const int failures : { 1, 2 }) {
        int calls = 0;
        CoreService::Options options;
        options.writer = [&](const QString& path, const QByteArray& text) {
            if (++calls <= failures) {
                throw std::runtime_error("disk full");
            }
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(text);
        };
        auto service = userService(fixture, options);
        const bool ok = test::await(service->start(CoreRuntimeFixture::profile(), fixture.configPath(), false, false));
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(ok, failures == 1) << service->lastStartError().value_or(QString()).toStdString();
        if (failures == 2) {
            EXPECT_EQ(service->lastStartError(), QStringLiteral("内核启动异常: disk full"));
        }
        test::await(service->stop());
    }
}

TEST(CoreService, StopDuringTheTestRunEndsTheLaunchWithoutAProcess)
{
    CoreRuntimeFixture fixture;
    fixture.setBehaviours({ { "hangTestRun", true } });
    DesktopMihomoProcess::Timing timing;
    timing.validateTimeout = std::chrono::milliseconds(1500);
    auto service = userService(fixture, {}, timing);
    std::optional<bool> started;
    auto starting = [&]() -> QCoro::Task<> {
        started = co_await service->start(CoreRuntimeFixture::profile(), fixture.configPath(), false, false);
    };
    auto run = starting();
    test::spin(std::chrono::milliseconds(200));
    test::await(service->stop());
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(*started);
    EXPECT_TRUE(fixture.standInProcesses().isEmpty());
}

} // namespace
} // namespace kestivo
