#include "desktop/connection_guardian.h"

#include "desktop/desktop_env_fixture.h"
#include "desktop/registry.h"
#include "desktop/windows_sys_proxy_marker.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

const QString kProxy = "org.gnome.system.proxy";
const char* kParentEnv = "KESTIVO_TEST_GUARDIAN_PARENT";
// Tests named DISABLED_ are passed over in an ordinary run, so it takes the first flag to run one
// at all and the filter to run nothing else.
const QStringList kGuardianTest { "--gtest_also_run_disabled_tests", "--gtest_filter=GuardianChild.DISABLED_Guard" };

/// Gone, or ended and not reaped yet.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold blanks or a ")", so the state is
    // looked for after the last one: "4711 (a) b) Z 1" leaves "Z 1" and then "Z". If the process
    // vanishes between open and read, the text is empty and the answer is false; the next poll
    // then finds no file.
    const QByteArray state = text.mid(text.lastIndexOf(')') + 1).simplified().left(1);
    return state == "Z" || state == "X";
}

} // namespace

// Runs only as the guardian that GuardianParent.DISABLED_Hold starts.
TEST(GuardianChild, DISABLED_Guard)
{
    const auto session = GuardedSession::fromArguments(QCoreApplication::arguments());
    if (!session)
        GTEST_SKIP() << "only run as the guardian of GuardianParent.DISABLED_Hold";
    guardSession(*session, STDIN_FILENO, 300ms);
}

// Runs only as the client of the Guardian tests: arms a guardian, says so,
// stands it down when asked, and waits for its end by a signal.
TEST(GuardianParent, DISABLED_Hold)
{
    const QString mode = qEnvironmentVariable(kParentEnv);
    const auto session = GuardedSession::fromArguments(QCoreApplication::arguments());
    if (mode.isEmpty() || !session)
        GTEST_SKIP() << "only run as the client of the Guardian tests";
    // The crash signals below leave no core dump behind.
    const rlimit noDump { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noDump);
    ::prctl(PR_SET_DUMPABLE, 0);
    ConnectionGuardian guardian(QCoreApplication::applicationFilePath(), *session, kGuardianTest);
    guardian.arm();
    // The id is printed once it is a real one, because the test follows the guardian by it.
    ASSERT_TRUE(waitUntil([&] { return guardian.processId() > 0; }, 30s));
    std::printf("armed %lld\n", static_cast<long long>(guardian.processId()));
    // Standard output is a pipe here and therefore buffered. Unflushed, the line would stay inside
    // the client while it waits below, and the test would run into its deadline.
    std::fflush(stdout);
    if (mode == QLatin1String("stand-down"))
        guardian.standDown();
    // Never true, so the client stays for up to 10 minutes, well past the 30 s waits of the tests,
    // unless a signal ends it first.
    waitUntil([] { return false; }, 10min);
}

namespace {

class Guardian : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(otherHome) && QDir().mkpath(env.path("bin")));
        // A stand-in core: any program run from the core's path counts as
        // one; sleep waits quietly to be ended.
        const QString sleep = QStandardPaths::findExecutable("sleep");
        ASSERT_FALSE(sleep.isEmpty());
        ASSERT_TRUE(QFile::copy(sleep, corePath));
        ASSERT_TRUE(QFile::setPermissions(corePath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    /// Connected as the client leaves it: the desktop on our port, marked.
    void connectDesktop(const QString& httpHost)
    {
        for (const char* scheme : { "http", "https" }) {
            ASSERT_TRUE(env.gsettingsSet(kProxy + "." + scheme, "host", "'127.0.0.1'"));
            ASSERT_TRUE(env.gsettingsSet(kProxy + "." + scheme, "port", "7890"));
        }
        // Replaces the http host set in the loop, so https still points at our port even when the
        // user has changed http.
        ASSERT_TRUE(env.gsettingsSet(kProxy + ".http", "host", "'" + httpHost + "'"));
        ASSERT_TRUE(env.gsettingsSet(kProxy, "mode", "'manual'"));
        marker.set(7890);
    }

    // Both cores of a test run the same program with the same argument; the working directory is
    // what tells the core of our home from that of another. The 600 s of sleep outlast the waits
    // of a test. A failed start is reported with EXPECT, since ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<QProcess> startCore(const QString& workingDirectory)
    {
        auto core = std::make_unique<QProcess>();
        endWithTestProgram(*core);
        core->setWorkingDirectory(workingDirectory);
        core->start(corePath, { "600" });
        EXPECT_TRUE(core->waitForStarted(30000));
        return core;
    }

    /// This program again as the client; its guardian's id once armed.
    std::unique_ptr<QProcess> startClient(const QString& mode, qint64& guardianPid)
    {
        auto client = std::make_unique<QProcess>();
        endWithTestProgram(*client);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kParentEnv, mode);
        client->setProcessEnvironment(environment);
        // A file, not a pipe: the guardian writes there after the client
        // (and the reader of a pipe) ended.
        client->setStandardErrorFile(errorLog);
        client->start(QCoreApplication::applicationFilePath(),
                      QStringList { "--gtest_also_run_disabled_tests", "--gtest_filter=GuardianParent.DISABLED_Hold" }
                          + session.arguments());
        QByteArray output;
        const auto armedLine = [&output] {
            // The line break must have arrived too, or an id cut in half between two reads would
            // be taken for the whole.
            const qsizetype at = output.indexOf("armed ");
            return at >= 0 && output.indexOf('\n', at) > at;
        };
        const QDeadlineTimer deadline(30s);
        while (!armedLine() && client->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // Blocks for no longer than the time left and adds whatever came, so the line may
            // arrive in pieces.
            client->waitForReadyRead(int(deadline.remainingTime()));
            output += client->readAllStandardOutput();
        }
        const qsizetype at = output.indexOf("armed ");
        // For "armed 4711" and a line break, at is 0 and the break is at 10, so the 10 - 0 - 6 = 4
        // characters from position 6 are the id. Without a complete line the id is 0, on which the
        // tests stop.
        guardianPid = armedLine() ? output.mid(at + 6, output.indexOf('\n', at) - at - 6).toLongLong() : 0;
        EXPECT_GT(guardianPid, 0) << output.toStdString();
        return client;
    }

    QString errorText() const
    {
        QFile file(errorLog);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Members are built in this order, and later ones use earlier ones: the paths come from env,
    // marker points to store, and session copies the paths of store, the core and the home.
    ScopedDesktopEnv env;
    QString errorLog = env.path("client-errors.log");
    IniRegistry store { env.path("cfg/registry.ini") };
    WindowsSysProxyMarker marker { &store, "/usr/bin/zuvi" };
    QString corePath = env.path("bin/ZuviCore");
    QString home = env.path("home");
    QString otherHome = env.path("other-home");
    GuardedSession session { store.path(), "/usr/bin/zuvi", corePath, home };
};

} // namespace

TEST(GuardedSession, ArgumentsCarryTheSession)
{
    const GuardedSession session { "/r/registry.ini", "/usr/bin/zuvi", "/usr/lib/ZuviCore", "/h" };
    // The session is found behind other arguments. Below, it is refused with three values instead
    // of four, with an empty value, and without the leading kArgument.
    EXPECT_EQ(GuardedSession::fromArguments(QStringList { "--gtest_filter=x" } + session.arguments()), session);
    EXPECT_EQ(GuardedSession::fromArguments({ GuardedSession::kArgument, "/r", "/e", "/c" }), std::nullopt);
    EXPECT_EQ(GuardedSession::fromArguments({ GuardedSession::kArgument, "/r", "", "/c", "/h" }), std::nullopt);
    EXPECT_EQ(GuardedSession::fromArguments({ "/r", "/e", "/c", "/h" }), std::nullopt);
}

TEST_F(Guardian, AClientThatEndsWithoutADisconnectLeavesNoCoreAndNoProxy)
{
    const struct {
        int signal;
        /// The http server as the user left it while connected.
        const char* httpHost;
    } cases[] = {
        { SIGSEGV, "127.0.0.1" },
        { SIGABRT, "127.0.0.1" },
        { SIGBUS, "127.0.0.1" },
        { SIGKILL, "127.0.0.1" },
        // The user's own server stays in force; only ours goes.
        { SIGKILL, "10.1.2.3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " with the http host " + c.httpHost);
        // Sets hosts, ports, mode and marker anew, because the guardian of the round before has
        // cleared them.
        connectDesktop(c.httpHost);
        auto core = startCore(home);
        auto otherCore = startCore(otherHome);
        qint64 guardianPid = 0;
        auto client = startClient("hold", guardianPid);
        ASSERT_GT(guardianPid, 0);

        ASSERT_TRUE(signalProcess(client->processId(), c.signal));
        ASSERT_TRUE(client->waitForFinished(30000));
        // Under the address sanitizer a fault is caught, reported and ended
        // with an exit code instead of the signal: either is a client gone
        // without a disconnect.
        EXPECT_TRUE(client->exitStatus() == QProcess::CrashExit || client->exitCode() != 0);

        EXPECT_TRUE(waitUntil([&] { return core->state() == QProcess::NotRunning; }, 30s))
            << "the core runs on; the client and its guardian said:\n"
            << errorText().toStdString();
        // The guardian is a child of the client and not of this process, so no QProcess here can
        // report its end and /proc is asked instead.
        EXPECT_TRUE(waitUntil([&] { return processEnded(guardianPid); }, 30s)) << "the guardian runs on";
        EXPECT_EQ(otherCore->state(), QProcess::Running) << "the core of another home was ended";
        EXPECT_EQ(marker.current(), std::nullopt);
        if (QString(c.httpHost) == "127.0.0.1") {
            EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'none'");
        } else {
            EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'manual'");
            EXPECT_EQ(env.gsettingsGet(kProxy + ".http", "host"), QString("'%1'").arg(c.httpHost));
            // The https server was still ours and is cleared, while the mode stays manual for the
            // sake of the user's http server.
            EXPECT_EQ(env.gsettingsGet(kProxy + ".https", "host"), "''");
        }
    }
}

TEST_F(Guardian, StoodDownItEndsWithoutActing)
{
    connectDesktop("127.0.0.1");
    auto core = startCore(home);
    qint64 guardianPid = 0;
    auto client = startClient("stand-down", guardianPid);
    ASSERT_GT(guardianPid, 0);
    // The client is still alive here, so it is the standing down that ended the guardian and not
    // the client's death. With the guardian gone, the checks after the kill need no further wait.
    EXPECT_TRUE(waitUntil([&] { return processEnded(guardianPid); }, 30s)) << "the guardian outlives its session";

    ASSERT_TRUE(signalProcess(client->processId(), SIGKILL));
    ASSERT_TRUE(client->waitForFinished(30000));
    EXPECT_EQ(core->state(), QProcess::Running);
    EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'manual'");
    EXPECT_EQ(marker.current(), QString("127.0.0.1:7890"));
}
