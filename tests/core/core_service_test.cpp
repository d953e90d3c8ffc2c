#include "core/mihomo/core_service.h"
#include "core/mihomo/desktop_mihomo_process.h"
#include "core/mihomo/mihomo_config_builder.h"
#include "core_runtime_fixture.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;

// Builds a service whose launcher factory starts the fixture's own copy of the core. The factory
// captures the paths and timing by value, so it holds no reference to the fixture or to this
// call's locals.
std::shared_ptr<CoreService> userService(const CoreRuntimeFixture& fixture, CoreService::Options options = {},
                                         DesktopMihomoProcess::Timing timing = {})
{
    // Replaces whatever unit the caller passed, keeping the waits before a relaunch short enough
    // for a test.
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
    ASSERT_TRUE(test::await(service->start(std::make_shared<const Json>(CoreRuntimeFixture::profile()),
                                           fixture.configPath(), false, false)));
    // Cleared once the first core is up: that one still crashes after its second, while the
    // relaunched core finds no behaviours and stays up.
    fixture.clearBehaviours();
    const QString firstSecret = service->secret();
    const quint16 firstPort = service->port();
    EXPECT_EQ(fixture.runningConfig()["secret"], firstSecret.toStdString());
    EXPECT_EQ(fixture.runningConfig()["external-controller"], "127.0.0.1:" + std::to_string(firstPort));
    // The file carries the secret, so neither the group nor others may read it.
    EXPECT_EQ(QFile(fixture.configPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // States are recorded as they arrive because crashed may pass too quickly for polling to see.
    // Connecting after the start keeps the first launch's states out of the list.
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

// The behaviours stay in place here, so every launched core crashes after about a second and none
// runs long enough to count as healthy.
TEST(CoreService, StopsRelaunchingAfterThreeAttemptsWithoutAHealthyMinute)
{
    CoreRuntimeFixture fixture;
    fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    auto service = userService(fixture);
    ASSERT_TRUE(test::await(service->start(std::make_shared<const Json>(CoreRuntimeFixture::profile()),
                                           fixture.configPath(), false, false)));
    // Starts at one because the first launch reached running before the signal was connected;
    // three relaunches then make four.
    int launches = 1;
    QObject::connect(service.get(), &CoreService::stateChanged, [&](MihomoState s) {
        if (s == MihomoState::running)
            ++launches;
    });
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The count alone is not enough: it can read 3 while the third relaunch is still
            // starting or running. Only a crashed state with no recovery pending means the service
            // has given up.
            return service->restartCount() == 3 && !service->isRecovering() && service->state() == MihomoState::crashed;
        },
        std::chrono::seconds(15)));
    // Twelve relaunch units of 50 ms, so that a fourth attempt would have time to show up in the
    // count.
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
        // A Unix socket address holds 108 bytes of path on Linux. The 100 letters, the home
        // directory before them and the socket's own name after them go past that.
        if (c.longRuntimeDir)
            fixture.useRuntimeDir(fixture.home() + QLatin1Char('/') + QString(100, QLatin1Char('r')));
        // Must exist before the start, since the message counted below is logged during the
        // launch.
        test::LogCapture log;
        CoreService::Options options;
        options.localSocket = true;
        auto service = userService(fixture, options);
        ASSERT_TRUE(test::await(service->start(std::make_shared<const Json>(CoreRuntimeFixture::profile()),
                                               fixture.configPath(), false, false)))
            << service->lastStartError().value_or(QString()).toStdString();
        EXPECT_TRUE(test::await(service->controller()->getVersion()));
        EXPECT_EQ(service->controller()->route(), ControlRoute::tcp);
        // The two cases fall back at different points. An over-long path is known beforehand, so
        // no socket is configured at all; a failing listener shows only in the running core, so
        // the name stays in the configuration and the controller ends up on TCP.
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

// A socket file left behind, as a core that dies without a clean stop
// leaves it.
void leaveSocketFile(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed so that the copy below, which stops one byte short of the array, stays terminated.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    // Binding is what creates the file, and closing the descriptor does not remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A leftover is removed only if three things hold: its name has the core's prefix, the process id
// in the name is dead, and it really is a socket. Each file that must survive breaks exactly one
// of these.
TEST(CoreService, SocketsOfCoresThatDiedUncleanlyDoNotPileUp)
{
    CoreRuntimeFixture fixture;
    const QString directory = fixture.runtimeDir() + QStringLiteral("/kestivo");
    ASSERT_TRUE(QDir().mkpath(directory));
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted());
    // Read while the process is still known, as QProcess reports 0 once it has finished. Waiting
    // for the end also reaps the child, so the id no longer names a live process.
    const QString deadPid = QString::number(gone.processId());
    ASSERT_TRUE(gone.waitForFinished());
    const QString ownPid = QString::number(::getpid());
    const QString stale = directory + "/zuvocore-" + deadPid + "-deadbeef";
    const QStringList kept {
        directory + "/zuvocore-" + ownPid + "-cafebabe", // a live owner
        directory + "/other-" + deadPid + "-deadbeef", // not a core socket
    };
    leaveSocketFile(stale);
    for (const QString& path : kept)
        leaveSocketFile(path);
    QFile plain(directory + "/zuvocore-" + deadPid + "-00000000"); // not a socket
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    CoreService::Options options;
    options.localSocket = true;
    auto service = userService(fixture, options);
    ASSERT_TRUE(test::await(service->start(std::make_shared<const Json>(CoreRuntimeFixture::profile()),
                                           fixture.configPath(), false, false)));
    // Lets the relaunched core live on, so its socket can be checked before and after the stop.
    fixture.clearBehaviours();
    EXPECT_FALSE(QFile::exists(stale));
    for (const QString& path : kept)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(plain.exists());

    // The crashed core's socket goes with the relaunch, the last one with
    // the stop.
    const QString first = service->pipeName().value_or(QString());
    ASSERT_TRUE(QFile::exists(first));
    ASSERT_TRUE(
        test::waitUntil([&] { return service->restartCount() == 1 && service->state() == MihomoState::running; }));
    EXPECT_FALSE(QFile::exists(first));
    const QString second = service->pipeName().value_or(QString());
    EXPECT_TRUE(QFile::exists(second));
    test::await(service->stop());
    EXPECT_FALSE(QFile::exists(second));
}

TEST(CoreService, TheRunningConfigIsWrittenAsValidUtf8ExactlyAsSerialised)
{
    // Bad bytes in a profile become U+FFFD, text that merely looks like an
    // escape stays text, and the file is the serialiser's output byte for byte.
    CoreRuntimeFixture fixture;
    Json profile = CoreRuntimeFixture::profile();
    profile["x-note"]
        = Json::array({ "bad \xff\xfe", "cesu \xed\xa0\x80", "\\ud83d lone", "\xf0\x9f\x98\x80", "\x01" });
    auto service = userService(fixture);
    ASSERT_TRUE(test::await(service->start(std::make_shared<const Json>(profile), fixture.configPath(), false, false)));
    QFile file(fixture.configPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder(bytes);
    EXPECT_FALSE(decoder.hasError());
    const Json written = Json::parse(bytes.toStdString(), nullptr, false);
    ASSERT_TRUE(written.is_object());
    // The strict dump throws on invalid UTF-8, and with ASCII escaping off it writes non-ASCII
    // text raw. Equal bytes therefore show that the file is compact serialiser output with nothing
    // altered afterwards.
    EXPECT_EQ(QByteArray::fromStdString(written.dump(-1, ' ', false)), bytes);
    // Each undecodable byte becomes its own U+FFFD: two for ff fe, and three for ed a0 80, because
    // a0 may not follow ed and so no byte of the encoded surrogate joins a sequence.
    const Json expected = Json::array({ "bad \xef\xbf\xbd\xef\xbf\xbd", "cesu \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
                                        "\\ud83d lone", "\xf0\x9f\x98\x80", "\x01" });
    EXPECT_EQ(written["x-note"], expected);
    test::await(service->stop());
}

TEST(CoreService, ARelaunchWritesTheSharedDocumentWithThePatchedKeysLaidOverIt)
{
    // Hot changes reach a relaunched core through the patched keys; the
    // document the service shares with its owner is never changed.
    CoreRuntimeFixture fixture;
    fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    Json original = CoreRuntimeFixture::profile();
    original["x-note"] = "bad \xff 节点";
    const auto shared = std::make_shared<const Json>(original);
    auto service = userService(fixture);
    ASSERT_TRUE(test::await(service->start(shared, fixture.configPath(), false, false)));
    // The launch wrote it; the service keeps no tree of its own.
    EXPECT_EQ(shared.use_count(), 1);
    fixture.clearBehaviours();
    // The patches accumulate by key: the second replaces "global" with "direct" and leaves
    // "x-added" from the first in place.
    service->patchBase({ { "mode", "global" }, { "x-added", 1 } });
    service->patchBase({ { "mode", "direct" } });
    ASSERT_TRUE(test::waitUntil([&] { return service->restartCount() == 1 && !service->isRecovering(); }));
    ASSERT_EQ(service->state(), MihomoState::running);

    Json patched = original;
    patched["mode"] = "direct";
    patched["x-added"] = 1;
    // The socket name, port and secret change with each launch, so the expected document can be
    // built only after the relaunch has settled.
    const Json expected
        = MihomoConfigBuilder::build(patched, service->pipeName(), service->port(), service->secret(), false, false);
    QFile file(fixture.configPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The note still holds the bad byte ff in memory, and without the replace handler this dump
    // would throw.
    EXPECT_EQ(file.readAll(), QByteArray::fromStdString(expected.dump(-1, ' ', false, Json::error_handler_t::replace)));
    EXPECT_EQ(*shared, original);
    test::await(service->stop());
}

// With one failure the first call throws, the second writes and the start succeeds. With two, both
// calls throw and the start fails; the count stays at 2, so there is no third attempt.
TEST(CoreService, AFailedWriteIsRetriedOnceAfterRemovingTheFile)
{
    CoreRuntimeFixture fixture;
    for (const int failures : { 1, 2 }) {
        int calls = 0;
        CoreService::Options options;
        options.writer = [&](const QString& path, const Json& document) {
            if (++calls <= failures) {
                throw std::runtime_error("disk full");
            }
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray::fromStdString(document.dump()));
        };
        auto service = userService(fixture, options);
        const bool ok = test::await(service->start(std::make_shared<const Json>(CoreRuntimeFixture::profile()),
                                                   fixture.configPath(), false, false));
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(ok, failures == 1) << service->lastStartError().value_or(QString()).toStdString();
        if (failures == 2) {
            // The writer's own exception text has to reach the reported start error.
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
    // Bounds the hanging test run at 1.5 s. The stop comes after 200 ms, well inside that limit,
    // so it meets a run still in progress.
    timing.validateTimeout = std::chrono::milliseconds(1500);
    auto service = userService(fixture, {}, timing);
    std::optional<bool> started;
    // The captures live in the lambda object and not in the coroutine, so the lambda is kept in a
    // named variable that outlasts the suspended start.
    auto starting = [&]() -> QCoro::Task<> {
        started = co_await service->start(std::make_shared<const Json>(CoreRuntimeFixture::profile()),
                                          fixture.configPath(), false, false);
    };
    // The task runs at once up to its first suspension, so the launch is under way before the stop
    // is called.
    auto run = starting();
    test::spin(std::chrono::milliseconds(200));
    test::await(service->stop());
    // There is no further wait on purpose: by the time stop returns, the pending start must
    // already have finished with false.
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(*started);
    EXPECT_TRUE(fixture.standInProcesses().isEmpty());
}

} // namespace
} // namespace kestivo
