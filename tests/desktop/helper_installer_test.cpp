// Installation and removal through a fake pkexec (which runs the real
// installer mode into a temporary prefix, or refuses like pkexec does) and a
// fake systemctl that starts and stops the installed helper.

#include "desktop/helper_installer.h"

#include "common/log/in_app_log.h"
#include "core/helper/helper_client.h"
#include "helper_protocol/helper_protocol.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/helper_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// The file is closed on return, so the fake tools, which are separate processes, see the new
// content.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

// A file that cannot be opened reads as empty. calls() relies on this for a tool that was never
// run, and TearDown for a pid that was never written.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Each test gets its own prefix, tool directory, home and port. Files in bin steer the fakes:
// refuse, exitcode and nosystemd make them fail, show and loadstate hold what systemctl prints,
// and the .calls files record the arguments. client is declared before installer, which is built
// from it.
class HelperInstallerTest : public ::testing::Test {
protected:
    HelperProcess source { QByteArray("#!/bin/sh\nexit 0\n") };
    QTemporaryDir prefix;
    QTemporaryDir bin;
    QTemporaryDir home;
    // Taken before SetUp changes PATH, so that TearDown can put it back.
    QByteArray savedPath = qgetenv("PATH");
    quint16 port = freePort();
    HelperClient client;
    HelperInstaller installer { client };
    QStringList logLines;

    void SetUp() override
    {
        const QByteArray b = bin.path().toUtf8();
        const QByteArray p = prefix.path().toUtf8();
        // The arguments are recorded first, so refused calls are counted too. Exit code 126 is
        // what pkexec gives when the prompt is dismissed. Otherwise the command runs with --prefix
        // added, which keeps the installer inside the temporary directory; the record does not
        // show that addition.
        writeExecutable(bin.filePath("pkexec"),
                        "#!/bin/sh\necho \"$@\" >> " + b
                            + "/pkexec.calls\n"
                              "[ -e "
                            + b
                            + "/refuse ] && exit 126\n"
                              "[ -e "
                            + b + "/exitcode ] && exit $(cat " + b
                            + "/exitcode)\n"
                              "exec \"$@\" --prefix "
                            + p + "\n");
        // With nosystemd present every call fails, after being recorded. start runs the installed
        // helper in the background, with its output sent away so that it does not hold the
        // caller's pipes, and keeps its pid for stop and for TearDown. show answers from loadstate
        // if LoadState is asked for, otherwise from show. Other verbs, such as enable, simply
        // succeed.
        writeExecutable(bin.filePath("systemctl"),
                        "#!/bin/sh\necho \"$@\" >> " + b
                            + "/systemctl.calls\n"
                              "[ -e "
                            + b
                            + "/nosystemd ] && exit 1\n"
                              "case \"$1\" in\n"
                              "start) "
                            + p + kestivo::helper_protocol::kInstallDir + "/zuvi-helper-service --auth-file " + p
                            + kestivo::helper_protocol::kKeyDir + "/helper.auth --port " + QByteArray::number(port)
                            + " >/dev/null 2>&1 &\n echo $! > " + b
                            + "/pid ;;\n"
                              "stop) [ -f "
                            + b + "/pid ] && kill $(cat " + b + "/pid) && rm " + b
                            + "/pid ;;\n"
                              "show) case \"$*\" in *LoadState*) cat "
                            + b + "/loadstate ;; *) cat " + b
                            + "/show ;; esac ;;\n"
                              "esac\nexit 0\n");
        writeFile(bin.filePath("show"), "ActiveState=active\nExecMainStatus=0\n");
        writeFile(bin.filePath("loadstate"), "not-found\n");
        // The fakes come first and hide the real tools, while the rest of PATH stays, since the
        // scripts need cat and rm.
        qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
        client.setPort(port);
        client.setHomeDir(home.path());
        installer.setHelperExecutable(source.helperPath());
        // The 24 is the number of polls that ServiceStatusWaits counts.
        installer.setTiming({ 30s, 24, 10ms, 250ms, 25, 100ms });
        // The handler captures the fixture, so TearDown has to take it out before the fixture is
        // destroyed.
        setInAppLogHandler([this](LogLevel, const QString& payload, const QString&) { logLines.append(payload); });
        setAppReady(true);
    }
    void TearDown() override
    {
        setAppReady(false);
        setInAppLogHandler({});
        qputenv("PATH", savedPath);
        // A helper started by the fake systemctl would outlive the test. Without a pid nothing may
        // be signalled: an empty text converts to 0, which kill(2) takes as the caller's own
        // process group.
        const QByteArray pid = readFile(bin.filePath("pid")).trimmed();
        if (!pid.isEmpty())
            signalProcess(pid.toLongLong(), SIGKILL);
    }
    // One string per call, with the arguments joined by spaces; an empty list if the tool was
    // never run.
    QStringList calls(const char* tool) const
    {
        return QString::fromUtf8(readFile(bin.filePath(QString::fromLatin1(tool) + ".calls")))
            .split('\n', Qt::SkipEmptyParts);
    }
    bool logged(const QString& text) const
    {
        return std::any_of(logLines.begin(), logLines.end(), [&](const QString& line) { return line.contains(text); });
    }
};

} // namespace

TEST_F(HelperInstallerTest, InstallsOnceAndRemoves)
{
    EXPECT_EQ(await(installer.authorizeCore()), AuthorizeCode::success);
    // The same key has to be in the client's file, in the file given to the installer and in the
    // one the helper reads, or the helper would refuse the client.
    const QByteArray key = readFile(client.helperAuthPath());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromLatin1(key)).hasMatch());
    EXPECT_EQ(readFile(installer.installKeyFilePath()), key);
    EXPECT_EQ(readFile(prefix.path() + kestivo::helper_protocol::kKeyDir + "/helper.auth"), key);
    EXPECT_EQ(client.helperAuth(), QString::fromLatin1(key)); // the cached key is gone again
    // The key travels as the path of a file, so the key itself is not on the command line.
    EXPECT_EQ(calls("pkexec"),
              QStringList { source.helperPath() + " --install-helper --key-file " + installer.installKeyFilePath()
                            + " --port " + QString::number(port) });
    EXPECT_EQ(await(installer.checkService()), WindowsHelperServiceStatus::running);

    // Already running: nothing is done.
    EXPECT_EQ(await(installer.authorizeCore()), AuthorizeCode::none);
    EXPECT_EQ(calls("pkexec").size(), 1);

    EXPECT_TRUE(await(installer.uninstallHelper()));
    EXPECT_FALSE(client.hasHelperAuthMarker());
    EXPECT_FALSE(QFileInfo::exists(prefix.path() + kestivo::helper_protocol::kInstallDir));
    EXPECT_EQ(calls("pkexec").last(), source.helperPath() + " --uninstall-helper");
}

TEST_F(HelperInstallerTest, RefusedAuthorisationLeavesNoKey)
{
    writeFile(bin.filePath("refuse"), "");
    EXPECT_EQ(await(installer.authorizeCore()), AuthorizeCode::cancelled);
    EXPECT_FALSE(QFileInfo::exists(installer.installKeyFilePath()));
    EXPECT_FALSE(client.hasHelperAuthMarker());
    // The refusal comes before the installer runs, so no service was enabled.
    EXPECT_TRUE(calls("systemctl").filter("enable").isEmpty());
    EXPECT_TRUE(logged("[windows helper] 授权后 helper 未就绪 ping=no_listener"));
    EXPECT_TRUE(logged("exitCode:126"));
    // A refused prompt leads to a second one, for the direct start.
    EXPECT_EQ(calls("pkexec").size(), 2);
    // The refuse file is still there, so removal is turned down as well.
    EXPECT_FALSE(await(installer.uninstallHelper()));
}

TEST_F(HelperInstallerTest, ServiceStatusWaits)
{
    // A failed service ends the wait at the first poll, as the single recorded call shows.
    writeFile(bin.filePath("show"), "ActiveState=failed\nExecMainStatus=2\n");
    EXPECT_FALSE(await(installer.waitForServiceRunning()));
    EXPECT_EQ(calls("systemctl").size(), 1);
    EXPECT_TRUE(logged("registerService: service STOPPED exitStatus=2"));

    // Removing the record starts the count again. An inactive service may still come up, so it is
    // polled to the end, 24 times.
    QFile::remove(bin.filePath("systemctl.calls"));
    writeFile(bin.filePath("show"), "ActiveState=inactive\nExecMainStatus=0\n");
    EXPECT_FALSE(await(installer.waitForServiceRunning()));
    EXPECT_EQ(calls("systemctl").size(), 24);

    // The service is still inactive here; LoadState alone tells one that is installed but not
    // running from one that does not exist.
    writeFile(bin.filePath("loadstate"), "loaded\n");
    EXPECT_EQ(await(installer.checkService()), WindowsHelperServiceStatus::presence);
    writeFile(bin.filePath("loadstate"), "not-found\n");
    EXPECT_EQ(await(installer.checkService()), WindowsHelperServiceStatus::none);
}

TEST_F(HelperInstallerTest, MissingHelperExecutable)
{
    installer.setHelperExecutable(home.filePath("nothing"));
    EXPECT_FALSE(await(installer.registerService(installer.installKeyFilePath())));
    EXPECT_TRUE(logged("registerService: helper not found: "));
    // The missing file is noticed before the user is asked for authorisation.
    EXPECT_TRUE(calls("pkexec").isEmpty());
}

TEST_F(HelperInstallerTest, InstallerFailureCodesEndTheInstallationAtOnce)
{
    // The installer's own codes are reported as they come, without polling
    // the service manager; only a service that did not start leads to the
    // direct start.
    const QList<QPair<int, QString>> codes {
        { 1, "registerService: the installer did not run as root (exit code 1)" },
        { 2, "registerService: the installer refused its arguments or the key file (exit code 2)" },
        { 3, "registerService: the helper's files could not be installed (exit code 3)" },
        { 4, "registerService: the helper did not start (exit code 4)" },
    };
    for (const auto& [code, line] : codes) {
        // The rounds share one fixture, so the records and log lines of the previous code have to
        // go first.
        QFile::remove(bin.filePath("pkexec.calls"));
        QFile::remove(bin.filePath("systemctl.calls"));
        logLines.clear();
        writeFile(bin.filePath("exitcode"), QByteArray::number(code));
        EXPECT_EQ(await(installer.authorizeCore()), AuthorizeCode::error) << code;
        EXPECT_TRUE(logged(line)) << code;
        // Filtering for ActiveState leaves queries of LoadState allowed; just the wait for a
        // running service must not happen.
        EXPECT_TRUE(calls("systemctl").filter("show").filter("ActiveState").isEmpty()) << code;
        const QStringList pkexec = calls("pkexec");
        // Code 4 brings a second call for the direct start. The exitcode file makes that one fail
        // too, so the result is an error here as well.
        EXPECT_EQ(pkexec.size(), code == 4 ? 2 : 1) << code;
        if (code == 4) {
            EXPECT_TRUE(logged("registerService: launching helper as elevated process"));
            EXPECT_TRUE(pkexec.value(1).contains(" --launch-helper --key-file "));
        }
        EXPECT_FALSE(QFileInfo::exists(installer.installKeyFilePath())) << code;
    }
}

TEST_F(HelperInstallerTest, WithoutASystemdTheHelperIsStartedByHand)
{
    // pkexec is not told to fail here: the real installer runs, cannot start the service and ends
    // with code 4. The second call then launches the helper directly.
    writeFile(bin.filePath("nosystemd"), "");
    EXPECT_EQ(await(installer.authorizeCore()), AuthorizeCode::success);
    EXPECT_TRUE(logged("registerService: the helper did not start (exit code 4)"));
    EXPECT_TRUE(logged("registerService: launching helper as elevated process"));
    EXPECT_EQ(calls("pkexec").size(), 2);
    // The direct start has to leave the helper with the client's key, or the ping below would be
    // refused.
    EXPECT_EQ(readFile(prefix.path() + kestivo::helper_protocol::kKeyDir + "/helper.auth"),
              readFile(client.helperAuthPath()));
    EXPECT_TRUE(await(client.pingHelper()));

    // Removal ends the helper that runs without the service manager too.
    EXPECT_TRUE(await(installer.uninstallHelper()));
    // On this path the fake systemctl wrote no pid, so the removal itself has to end the helper.
    EXPECT_FALSE(await(client.pingHelper()));
}
