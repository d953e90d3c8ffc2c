// The helper program starting, stopping and supervising a stand-in core:
// the start sequence, the launch, output capture, restarts and their limit,
// orphan clean-up and the operation lock.

#include "service/process_table.h"
#include "support/helper_process.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestivo::test;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

const QByteArray kRestarted = "[supervisor] core 异常退出, 已自动重启";

} // namespace

TEST(CoreLifecycle, StartLaunchesWithCanonicalPathsAndCleanEnvironment)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start({}, { { "CLASH_HOME_DIR", "/elsewhere" }, { "clash_override_secret", "s" } }));
    const auto reply = helper.startCore({ "-f", helper.home() + "/./running_config.yaml", "-d", helper.home() });
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    ASSERT_TRUE(
        eventually([&] { return helper.corePids().size() == 1 && !readFile(helper.home() + "/core.env").isEmpty(); }));
    const qint64 pid = helper.corePids().first();
    EXPECT_TRUE(processAlive(pid));
    // The checked home and configuration reach the core as descriptors, in
    // the order sent.
    EXPECT_EQ(readFile(helper.home() + "/core.args").trimmed(), "-f /proc/self/fd/4 -d /proc/self/fd/3");
    const QByteArray env = readFile(helper.home() + "/core.env");
    EXPECT_FALSE(env.contains("CLASH_HOME_DIR"));
    EXPECT_FALSE(env.contains("clash_override_secret"));

    // Output: warnings and errors of stdout, every line of stderr.
    // The two pipes are read apart: wait for the lines of both.
    const QList<QByteArray> kept { "Core Stderr Line", "2024-05-01 10:20:30 WARN core warming up\n",
                                   "time=1 level=error msg=bad\n", "plain Error text\n" };
    EXPECT_TRUE(eventually([&] {
        const QByteArray logs = helper.logs();
        return std::all_of(kept.begin(), kept.end(), [&](const QByteArray& line) { return logs.contains(line); });
    })) << helper.logs().toStdString();
    const QByteArray logs = helper.logs();
    EXPECT_FALSE(logs.contains("INFO noise"));
    EXPECT_FALSE(logs.contains("error-free"));

    const auto stop = helper.request("POST", "/stop");
    EXPECT_EQ(stop.status, 200);
    EXPECT_EQ(stop.body, "");
    EXPECT_FALSE(processAlive(pid));
    // The supervisor of the stopped core ends without restarting it.
    QThread::msleep(1500);
    EXPECT_EQ(helper.corePids().size(), 1);
    EXPECT_FALSE(helper.logs().contains("[supervisor]"));
}

TEST(CoreLifecycle, RefusedStartKeepsTheRunningCore)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCore().body, "");
    ASSERT_TRUE(eventually([&] { return helper.corePids().size() == 1; }));
    const qint64 first = helper.corePids().first();

    EXPECT_EQ(helper.startCore({ "-d", helper.home(), "-x", "y" }).body, "invalid args: disallowed arg: -x");
    QFile::copy(helper.corePath(), helper.home() + "/ZuviCore");
    const auto elsewhere = helper.request(
        "POST", "/start",
        QByteArray(helper.startBody()).replace(helper.corePath().toUtf8(), (helper.home() + "/ZuviCore").toUtf8()));
    EXPECT_EQ(elsewhere.body,
              ("core must be in the helper's own directory (" + helper.dir() + "), got " + helper.home() + "/ZuviCore")
                  .toUtf8());
    EXPECT_TRUE(processAlive(first));

    // A second valid start ends the first core before the new one runs.
    EXPECT_EQ(helper.startCore().body, "");
    ASSERT_TRUE(eventually([&] { return helper.corePids().size() == 2; }));
    EXPECT_FALSE(processAlive(first));
    EXPECT_TRUE(processAlive(helper.corePids().last()));
}

TEST(CoreLifecycle, ACoreThatCannotBeExecutedIsReportedNotStarted)
{
    // The digest matches, but the file may not be executed: the start fails
    // with the system's reason and no core is recorded.
    HelperProcess helper;
    ::chmod(QFile::encodeName(helper.corePath()).constData(), 0644);
    ASSERT_TRUE(helper.start());
    const auto reply = helper.startCore();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, qt_error_string(EACCES).toUtf8());
    EXPECT_TRUE(helper.logs().contains(qt_error_string(EACCES).toUtf8()));
}

TEST(CoreLifecycle, CrashesAreRestartedThreeTimesThenGivenUp)
{
    HelperProcess helper("#!/bin/sh\necho $$ >> \"$2/core.pids\"\necho crashed >&2\nexit 0\n");
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCore().body, "");
    ASSERT_TRUE(eventually([&] { return helper.logs().contains("[supervisor] core 60s 内已崩溃重启 3 次"); },
                           std::chrono::seconds(15)));
    const QByteArray logs = helper.logs();
    EXPECT_EQ(logs.count(kRestarted), 3);
    EXPECT_EQ(logs.count("crashed\n"), 4);
    EXPECT_TRUE(logs.contains("[supervisor] core 60s 内已崩溃重启 3 次, 放弃自动重启 (检查配置/系统环境)\n"));
    QThread::msleep(1500);
    EXPECT_EQ(helper.corePids().size(), 4);
}

TEST(CoreLifecycle, RestartIsRefusedWhenTheHomeProofIsGone)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCore().body, "");
    ASSERT_TRUE(eventually([&] { return helper.corePids().size() == 1; }));
    QFile::remove(helper.home() + "/.helper_auth");
    ::kill(pid_t(helper.corePids().first()), SIGKILL);
    ASSERT_TRUE(eventually([&] { return helper.logs().contains("校验不通过"); }));
    EXPECT_TRUE(helper.logs().contains(
        "[supervisor] core 异常退出, 校验不通过, 不自动重启: -d outside data dir (no .helper_auth)\n"));
    QThread::msleep(1500);
    EXPECT_EQ(helper.corePids().size(), 1);
}

TEST(CoreLifecycle, PurgeWaitsForAStartInProgress)
{
    // This core ignores SIGTERM, so stopping it takes the whole grace period.
    // It names itself only once it ignores the signal: a stop sent between
    // the two would end it at once.
    HelperProcess helper("#!/bin/sh\ntrap '' TERM\necho $$ >> \"$2/core.pids\"\nexec sleep 1000\n");
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCore().body, "");
    ASSERT_TRUE(eventually([&] { return helper.corePids().size() == 1; }));

    using Clock = std::chrono::steady_clock;
    auto started = std::async(std::launch::async, [&] {
        helper.startCore();
        return Clock::now();
    });
    QThread::msleep(300);
    const auto asked = Clock::now();
    const auto purge = helper.request("POST", "/purge");
    const auto purged = Clock::now();
    EXPECT_EQ(purge.body, "ok");
    // The second start spends its grace period stopping the first core; the
    // purge could only pass the operation lock after that.
    const auto startDone = started.get();
    EXPECT_GE(startDone - asked, std::chrono::seconds(2));
    EXPECT_GE(purged - asked, std::chrono::seconds(2));
    // The first core did not answer SIGTERM and was killed.
    EXPECT_FALSE(processAlive(helper.corePids().first()));
    EXPECT_EQ(helper.request("GET", "/version").body, "6");
}

TEST(CoreLifecycle, StrayCoresOfTheHelperDirectoryAreEnded)
{
    // A real binary as the core, so that its processes show the core's path.
    HelperProcess helper(readFile(QStringLiteral("/bin/sleep")));
    ASSERT_TRUE(helper.start());
    QProcess stray;
    stray.start(helper.corePath(), { "1000" });
    ASSERT_TRUE(stray.waitForStarted());
    const qint64 strayPid = stray.processId();
    QTemporaryDir other;
    writeExecutable(other.filePath("ZuviCore"), readFile(QStringLiteral("/bin/sleep")));
    QProcess unrelated;
    unrelated.start(other.filePath("ZuviCore"), { "1000" });
    ASSERT_TRUE(unrelated.waitForStarted());

    EXPECT_EQ(helper.startCore().body, "");
    EXPECT_TRUE(stray.waitForFinished(5000));
    EXPECT_TRUE(helper.logs().contains("[orphan] 清理残留核 pid=" + QByteArray::number(strayPid) + " ok\n"));
    EXPECT_EQ(unrelated.state(), QProcess::Running);
    unrelated.kill();
    unrelated.waitForFinished();
}

TEST(CoreLifecycle, TunConfigurationIsWatchedForItsDevice)
{
    HelperProcess helper;
    QFile config(helper.config());
    config.open(QIODevice::WriteOnly | QIODevice::Truncate);
    config.write("\xEF\xBB\xBF\n{\"tun\": {\"stack\": \"mixed\", \"enable\": true}}");
    config.close();
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCore().body, "");
    EXPECT_TRUE(eventually([&] { return helper.logs().contains("[tun-metric] "); }, std::chrono::seconds(8)));
}

TEST(CoreLifecycle, OnlyTheCoresOwnTunDeviceCountsAsUp)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/ip")) || !QFileInfo::exists(QStringLiteral("/dev/net/tun")))
        GTEST_SKIP() << "no ip tool or TUN driver";
    // Another VPN's device is up before the core starts; the core brings up
    // the device its configuration names, with the capabilities the helper
    // leaves it.
    const QString suffix = QString::number(::getpid() % 100000);
    const QString other = "zvo" + suffix;
    const QString ours = "zvc" + suffix;
    auto ip = [](const QStringList& arguments) { return QProcess::execute("/usr/sbin/ip", arguments); };
    if (ip({ "tuntap", "add", "mode", "tun", "dev", other }) != 0)
        GTEST_SKIP() << "no TUN devices can be made here";
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup { [&] {
        ip({ "tuntap", "del", "mode", "tun", "dev", other });
        ip({ "tuntap", "del", "mode", "tun", "dev", ours });
    } };
    const QByteArray config = "{\"tun\": {\"enable\": true, \"device\": \"" + ours.toUtf8() + "\"}}";

    {
        HelperProcess helper(QByteArray("#!/bin/sh\nexec sleep 1000\n"));
        QFile file(helper.config());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(config);
        file.close();
        ASSERT_TRUE(helper.start());
        ASSERT_EQ(helper.startCore().body, "");
        EXPECT_TRUE(eventually([&] { return helper.logs().contains("[tun-metric] gave up after 10 attempts"); },
                               std::chrono::seconds(15)))
            << helper.logs().toStdString();
        EXPECT_FALSE(helper.logs().contains(other.toUtf8()));
    }

    HelperProcess helper("#!/bin/sh\n/usr/sbin/ip tuntap add mode tun dev " + ours.toUtf8()
                         + " || echo 'tun device failed' >&2\nexec sleep 1000\n");
    QFile file(helper.config());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(config);
    file.close();
    ASSERT_TRUE(helper.start());
    ASSERT_EQ(helper.startCore().body, "");
    EXPECT_TRUE(eventually([&] { return helper.logs().contains("ok: tun device " + ours.toUtf8() + " present"); },
                           std::chrono::seconds(15)))
        << helper.logs().toStdString();
    EXPECT_FALSE(helper.logs().contains("tun device failed"));
    EXPECT_FALSE(helper.logs().contains(other.toUtf8()));
}

TEST(CoreLifecycle, TunDevicesAProcessHoldsOpenAreFound)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no TUN driver";
    ifreq request {};
    const QByteArray name = "zvh" + QByteArray::number(::getpid() % 100000);
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    ASSERT_EQ(::ioctl(fd, TUNSETIFF, &request), 0);
    EXPECT_EQ(kestivo::helper::tunDevicesOf(::getpid()), QStringList { QString::fromLatin1(name) });
    ::close(fd);
    EXPECT_TRUE(kestivo::helper::tunDevicesOf(::getpid()).isEmpty());
}
