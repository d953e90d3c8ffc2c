#include "core/mihomo/core_error.h"
#include "core/mihomo/core_service.h"
#include "core/mihomo/desktop_mihomo_process.h"
#include "core/mihomo/mihomo_config_builder.h"
#include "core_runtime_fixture.h"
#include "support/async_test.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;

TEST(CoreListenError, TellsControllerAndMixedFailuresFromLocalSocketOnes)
{
    // The lines that do not count come very close to those that do: "external-controller-unix"
    // begins with "external-controller", so a plain prefix or substring match would count it. Even
    // "address already in use" does not make the unix line count.
    const struct {
        const char* line;
        bool listenError;
    } cases[] = {
        { "level=error msg=\"External controller listen error: listen tcp: bind\"", true },
        { "External controller tls listen error: x", true },
        { "External controller pipe listen error: x", false },
        { "External controller unix listen error: listen unix /run/x: bind: address already in use", false },
        { "external controller is off: external-controller-unix", false },
        { "Start Mixed(http+socks) server error: listen tcp 127.0.0.1:7890: bind: address already in use", true },
        { "inbound: mixed inbound: listen tcp: x", true },
        { "external controller is off: external-controller-pipe", false },
        { "external controller is off: external-controller", true },
        { "RESTful API listening at: 127.0.0.1:9090", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(controllerListenError(QString::fromUtf8(c.line)).has_value(), c.listenError) << c.line;

    // Two lines match here and the later one is expected, so the search must not stop at the first
    // hit.
    EXPECT_EQ(
        mixedPortBindErrorIn("a\n Start Mixed(http+socks) server error: one \nb\ninbound: mixed inbound: listen two\n"),
        QStringLiteral("inbound: mixed inbound: listen two"));
    EXPECT_FALSE(mixedPortBindErrorIn("External controller listen error: x"));
    EXPECT_EQ(coreLaunchEnvironment().size(), 15);
    EXPECT_EQ(coreLaunchEnvironment().first().first, QStringLiteral("CLASH_HOME_DIR"));
}

// ok and judged together tell three outcomes apart: a refusal is not ok but judged, a timeout is
// ok but not judged, and a core that cannot run is neither.
TEST(CoreTestRun, ReportsTheCoresReasonAndLetsAHangingRunPass)
{
    CoreRuntimeFixture fixture;
    const QString quiet = fixture.script("stdout-only", "echo 'proxy 0: unsupported type'\nexit 1");
    const auto refused = test::await(DesktopMihomoProcess::validateConfig(quiet, fixture.configPath(), fixture.home()));
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.judged);
    EXPECT_EQ(refused.error, QStringLiteral("proxy 0: unsupported type"));

    // A core that echoes a huge document: its reason is kept, the rest is
    // read and dropped, so the run still ends and memory stays bounded.
    const QString chatty = fixture.script(
        "chatty", "echo 'proxy 7: bad cipher' >&2\nhead -c 8388608 /dev/zero | tr '\\0' x >&2\nexit 1");
    const auto loud = test::await(DesktopMihomoProcess::validateConfig(chatty, fixture.configPath(), fixture.home()));
    EXPECT_FALSE(loud.ok);
    EXPECT_TRUE(loud.judged);
    EXPECT_TRUE(loud.error.startsWith(QStringLiteral("proxy 7: bad cipher"))) << loud.error.left(80).toStdString();
    // About 8 MiB of filler follows the reason, yet at most 65536 characters are kept, and they
    // are the first ones since the reason still leads.
    EXPECT_LE(loud.error.size(), 64 * 1024);

    const QString hanging = fixture.script("hanging", "sleep 30");
    // The script sleeps 30 s against a limit of 300 ms, so the run is cut off before it has given
    // a verdict.
    const auto hung = test::await(DesktopMihomoProcess::validateConfig(hanging, fixture.configPath(), fixture.home(),
                                                                       std::chrono::milliseconds(300)));
    EXPECT_TRUE(hung.ok);
    EXPECT_FALSE(hung.judged);

    // A core file that cannot be run carries the system's error number,
    // which classifies the failure.
    const struct {
        QString path;
        const char* errClass;
    } unusable[] = {
        { fixture.home() + "/missing-core", "core_file_missing" },
        { fixture.home(), "permission_denied" },
    };
    for (const auto& c : unusable) {
        const auto result
            = test::await(DesktopMihomoProcess::validateConfig(c.path, fixture.configPath(), fixture.home()));
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.judged);
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("配置校验执行失败 [os_error=")))
            << result.error.toStdString();
        EXPECT_EQ(coreErrClass(result.error), QString::fromLatin1(c.errClass)) << result.error.toStdString();
    }
}

// Holds one launch and what it reported. Use an instance for a single start: a second call would
// connect another recorder and log each state twice. The recorder captures this, so the object
// must not move once started.
struct ProcessRun {
    std::shared_ptr<DesktopMihomoProcess> process = makeSharedQObject<DesktopMihomoProcess>();
    std::shared_ptr<MihomoController> controller;
    QList<MihomoState> states;

    // Port 0 asks for a free loopback port; another value is used as given, which lets a test aim
    // at a port already taken. After a false result the reason is in lastError.
    bool start(const CoreRuntimeFixture& fixture, Json document = CoreRuntimeFixture::profile(), quint16 port = 0)
    {
        if (port == 0)
            port = CoreService::pickLoopbackPort(0);
        MihomoController::Options options;
        options.secret = QStringLiteral("secret-1");
        controller = std::make_shared<MihomoController>("127.0.0.1", port, std::nullopt, options);
        // The file has to be on disk before the launch, and its port and secret must equal those
        // given to the controller above, or the two could not talk.
        MihomoConfigBuilder::writeRunningConfig(
            fixture.configPath(), MihomoConfigBuilder::build(document, std::nullopt, port, "secret-1", false, false));
        // Connected before the start so that the first state, starting, is recorded too.
        QObject::connect(process.get(), &DesktopMihomoProcess::stateChanged,
                         [this](MihomoState state) { states.append(state); });
        return test::await(process->start(fixture.corePath(), fixture.configPath(), controller, fixture.home()));
    }
};

TEST(CoreProcess, StartsAnswersAndStopsWithoutLeavingAProcess)
{
    CoreRuntimeFixture fixture;
    ProcessRun run;
    ASSERT_TRUE(run.start(fixture)) << run.process->lastError().value_or("").toStdString();
    const qint64 pid = run.process->processId();
    EXPECT_TRUE(fixture.standInProcesses().contains(pid));
    EXPECT_EQ(run.process->state(), MihomoState::running);
    EXPECT_TRUE(test::await(run.controller->getVersion()));

    test::await(run.process->stop());
    // The whole list is compared, so a repeated or extra state fails as well as a missing one.
    EXPECT_EQ(run.states,
              (QList<MihomoState> { MihomoState::starting, MihomoState::running, MihomoState::stopping,
                                    MihomoState::stopped }));
    // Checked without polling: stop may only complete once the process is gone.
    EXPECT_FALSE(fixture.standInProcesses().contains(pid));
}

TEST(CoreProcess, AControllerListenFailureFailsTheStartWithTheCoresLine)
{
    CoreRuntimeFixture fixture;
    fixture.setBehaviours({ { "failBind", { "controller" } } });
    ProcessRun run;
    EXPECT_FALSE(run.start(fixture));
    const QString error = run.process->lastError().value_or("");
    EXPECT_TRUE(error.startsWith(QStringLiteral("内核控制面监听失败: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("External controller listen error"))) << error.toStdString();
    EXPECT_EQ(coreErrClass(error), QLatin1String("port_bind_failed"));
    EXPECT_EQ(run.process->state(), MihomoState::crashed);
    ASSERT_TRUE(run.process->diagnostics());
    // The start fails on the printed line while the core is still running, so there is no exit
    // code yet and the tag reads alive.
    EXPECT_EQ(run.process->diagnostics()->toTags().value("core_exit_code"), QStringLiteral("alive"));
    // The core did not exit by itself, so the failed start has to end it; that may take a moment,
    // hence the polling.
    EXPECT_TRUE(test::waitUntil([&] { return fixture.standInProcesses().isEmpty(); }));
}

TEST(CoreProcess, AMixedPortHeldByAnotherProgramLeavesTheCoreRunningWithoutIt)
{
    // The core serves its nodes through the controller all the same; only a
    // connect needs the mixed port, and it asks the core for it.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    for (const bool refusedByBehaviour : { false, true }) {
        CoreRuntimeFixture fixture;
        int port = other.serverPort();
        if (refusedByBehaviour) {
            fixture.setBehaviours({ { "failBind", { "mixed" } } });
            port = CoreRuntimeFixture::kRefusedMixedPort;
        }
        ProcessRun run;
        ASSERT_TRUE(run.start(fixture, CoreRuntimeFixture::profile(port)))
            << run.process->lastError().value_or("").toStdString();
        EXPECT_EQ(run.process->state(), MihomoState::running);
        EXPECT_FALSE(run.process->lastError());
        const auto configs = test::await(run.controller->getConfigs());
        ASSERT_TRUE(configs && configs->is_object());
        // 0 is how the core says that no mixed port is open, although the config asked for one.
        EXPECT_EQ((*configs)["mixed-port"], 0);
        test::await(run.process->stop());
        EXPECT_TRUE(test::waitUntil([&] { return fixture.standInProcesses().isEmpty(); }));
    }
}

TEST(CoreProcess, NeverSendsTheSecretToAnotherProgramHoldingTheControllerPort)
{
    CoreRuntimeFixture fixture;
    QTcpServer intruder;
    ASSERT_TRUE(intruder.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&intruder, &QTcpServer::newConnection, [&] {
        while (intruder.hasPendingConnections()) {
            intruder.nextPendingConnection();
            ++connections;
        }
    });
    ProcessRun run;
    EXPECT_FALSE(run.start(fixture, CoreRuntimeFixture::profile(), intruder.serverPort()));
    const QString error = run.process->lastError().value_or("");
    EXPECT_TRUE(error.startsWith(QStringLiteral("内核控制面监听失败: "))) << error.toStdString();
    EXPECT_EQ(coreErrClass(error), QStringLiteral("port_bind_failed"));
    // The start must fail on the core's own listen error before the first probe, because a probe
    // would carry the secret to the other listener.
    EXPECT_EQ(run.process->diagnostics()->probeAttempts, 0);
    // Runs the event loop a little longer, so a late connection would be delivered before the
    // count is read.
    test::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(connections, 0);
    EXPECT_TRUE(test::waitUntil([&] { return fixture.standInProcesses().isEmpty(); }));
}

TEST(CoreProcess, ARunningCoreThatExitsIsReportedCrashedWithItsOutput)
{
    CoreRuntimeFixture fixture;
    // The delay lets the start succeed first, so the exit hits a running core rather than a launch
    // in progress.
    fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    ProcessRun run;
    ASSERT_TRUE(run.start(fixture));
    ASSERT_TRUE(test::waitUntil([&] { return run.process->state() == MihomoState::crashed; }));
    const QString error = run.process->lastError().value_or("");
    EXPECT_TRUE(error.startsWith(QStringLiteral("内核异常退出(code=2)\n"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("panic: simulated crash")));
    EXPECT_EQ(run.process->diagnostics()->toTags().value("core_exit_code"), QStringLiteral("2"));
    EXPECT_EQ(coreCrashDetail(run.process->diagnostics()->toTags()), QStringLiteral("exit_2"));
}

TEST(CoreProcess, OutputWithoutLineBreaksIsKeptInBoundedPieces)
{
    CoreRuntimeFixture fixture;
    // Two million bytes without a line break, then an exit: the failure
    // carries the last pieces, not "printed nothing".
    const QString core = fixture.script("endless-line",
                                        "[ \"$1\" = -t ] && exit 0\n"
                                        "head -c 2000000 /dev/zero | tr '\\0' x\n"
                                        "exit 3");
    // The script exits with 0 when its first argument is -t, so only a run without it prints and
    // then fails with 3.
    auto process = makeSharedQObject<DesktopMihomoProcess>();
    auto controller = std::make_shared<MihomoController>("127.0.0.1", CoreService::pickLoopbackPort(0));
    EXPECT_FALSE(test::await(process->start(core, fixture.configPath(), controller, fixture.home())));
    const QString error = process->lastError().value_or("");
    ASSERT_TRUE(error.startsWith(QStringLiteral("内核异常退出(code=3)\n"))) << error.left(200).toStdString();
    const QStringList pieces = error.split(QLatin1Char('\n')).mid(1);
    // 40 pieces of at most 8192 bytes hold no more than 327680 of the 2000000 bytes, so the rest
    // must have been dropped.
    EXPECT_EQ(pieces.size(), 40);
    for (const QString& piece : pieces)
        EXPECT_LE(piece.toUtf8().size(), 8 * 1024);
    EXPECT_TRUE(pieces.last().endsWith(QLatin1Char('x')));
    EXPECT_EQ(process->diagnostics()->stdoutBytes, 2000000);
}

TEST(CoreProcess, ForwardsAtMost300OutputLinesPerLaunch)
{
    CoreRuntimeFixture fixture;
    Json lines = Json::array();
    // 310 lines pass the limit by ten; the 301 entries expected below are 300 lines and one
    // closing notice.
    for (int i = 1; i <= 310; ++i)
        lines.push_back("line " + std::to_string(i));
    lines.push_back("   ");
    fixture.setBehaviours({ { "printLines", lines } });
    QStringList forwarded;
    // The sink is global and must be set before the launch, since lines are printed while the core
    // starts.
    coreOutputSink() = [&](const QString& stream, const QString& line) { forwarded.append(stream + ":" + line); };
    ProcessRun run;
    const bool started = run.start(fixture);
    // Cleared before an assertion can leave the test, because the lambda refers to the local list.
    coreOutputSink() = {};
    ASSERT_TRUE(started);
    ASSERT_EQ(forwarded.size(), 301);
    EXPECT_EQ(forwarded[0], QStringLiteral("stdout:line 1"));
    EXPECT_EQ(forwarded[299], QStringLiteral("stdout:line 300"));
    EXPECT_EQ(forwarded[300], QStringLiteral("stdout:…(内核输出超过 300 行,后续不再落盘)"));
    test::await(run.process->stop());
}

} // namespace
} // namespace kestivo
