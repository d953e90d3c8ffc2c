/*
 * Runs a real FileLogSink on a temporary directory and compares what ends up on disk. Lines go
 * into a buffer first; init() creates the directory and the header, and a full buffer, a timer or
 * drainNow() moves the lines to the file. Most tests therefore await init() and drainNow() before
 * they read anything. Other cases cover file names and permissions, rotation, the status report,
 * scrubbing and the correlation tags of interleaved flows.
 */
#include "common/async/flow_await.h"
#include "common/log/file_log_sink.h"
#include "common/log/log_cid.h"
#include "common/package_info.h"
#include "log_test_fixture.h"
#include "support/async_test.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestivo;
using namespace std::chrono_literals;
using kestivo::test::await;
using kestivo::test::readLines;
using kestivo::test::readText;
using kestivo::test::waitUntil;

namespace {

class SinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setPackageInfoSource([] { return PackageInfo { "kestivo", "1.2.3", "45" }; });
    }
    // The package source is set through a free function and would stay in force after the test, so
    // it is cleared here.
    void TearDown() override { setPackageInfoSource({}); }

    FileLogSinkOptions options(const QString& logsDir = QString())
    {
        FileLogSinkOptions o;
        o.logsDir = logsDir.isEmpty() ? logs() : logsDir;
        o.osVersionLabel = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
        o.deviceSummary = [] { return QStringLiteral("debian 12 run=linux_x86_64"); };
        return o;
    }
    // The fixture does not create this directory; that is left to init(), whose permissions are
    // checked below.
    QString logs() const { return dir.filePath("zuvi-logs"); }
    QString file(const QString& name = "zuvi.log") const { return QDir(logs()).filePath(name); }

    QTemporaryDir dir;
};

TEST_F(SinkTest, LinesBeforeInitKeepTheNewest5000BehindTheHeader)
{
    FileLogSink sink(options());
    for (int i = 0; i < 6000; ++i)
        sink.write(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(sink.bufferedLines(), 5000);
    EXPECT_FALSE(QFileInfo::exists(file())) << "nothing reaches the disk before init";

    await(sink.init());
    await(sink.drainNow());
    const auto lines = readLines(file());
    ASSERT_EQ(lines.size(), 5001);
    const QString frame(11, QChar(0x2550));
    // The process id and the time differ from run to run, so just the fixed start and end of the
    // header are compared.
    EXPECT_TRUE(lines[0].startsWith(frame
                                    + " Kestivo 1.2.3+45 | linux Debian GNU/Linux 12 (bookworm) | debian 12 "
                                      "run=linux_x86_64 | flag=zuvi | pid="))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("Z " + frame)) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "line 1000");
    EXPECT_EQ(lines.last(), "line 5999");
}

TEST_F(SinkTest, HeaderSaysUnknownWithoutPackageInformation)
{
    setPackageInfoSource([] { return std::nullopt; });
    FileLogSink sink(options());
    await(sink.init());
    await(sink.drainNow());
    EXPECT_TRUE(readLines(file()).value(0).contains(" Kestivo unknown | linux "));
}

TEST_F(SinkTest, ConcurrentInitRunsOnce)
{
    FileLogSink sink(options());
    auto first = sink.init();
    auto second = sink.init();
    // The second call is awaited first: had it returned without waiting for the running init, the
    // sink would not be initialised yet.
    await(std::move(second));
    EXPECT_TRUE(sink.isInitialized()) << "the second call waits for the first";
    await(std::move(first));
    await(sink.init());
    await(sink.drainNow());
    EXPECT_EQ(readLines(file()).size(), 1) << "one header";
}

TEST_F(SinkTest, SuffixNamesTheFile)
{
    // Characters unfit for a file name, such as the slash that would point into a subdirectory,
    // become underscores. An empty suffix counts as none, so the "app" that sanitizeName() gives
    // for empty text does not appear in the name.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = { { "a b/c", "zuvi-a_b_c.log" },
                                                                            { "", "zuvi.log" },
                                                                            { std::nullopt, "zuvi.log" },
                                                                            { "service", "zuvi-service.log" } };
    for (const auto& [suffix, expected] : cases) {
        FileLogSink sink(options(dir.filePath(expected + "-dir")));
        await(sink.init(suffix));
        await(sink.drainNow());
        EXPECT_EQ(QFileInfo(sink.currentFile()).fileName(), expected);
        EXPECT_TRUE(QFileInfo::exists(sink.currentFile()));
    }
    EXPECT_EQ(FileLogSink::sanitizeName(""), "app");
}

TEST_F(SinkTest, DirectoryAndFilesAreOwnerOnly)
{
    FileLogSink sink(options());
    await(sink.init());
    await(sink.drainNow());
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(logs()).constData(), &info), 0);
    // The mask removes the file type bits, which st_mode holds along with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SinkTest, TwoHundredWaitingLinesFlushAtOnceFewerWaitForTheTimer)
{
    FileLogSink sink(options());
    await(sink.init());
    await(sink.drainNow());

    for (int i = 0; i < 199; ++i)
        sink.write("a");
    EXPECT_EQ(sink.bufferedLines(), 199) << "199 lines wait for the 100 ms timer";
    EXPECT_TRUE(waitUntil([&] { return sink.bufferedLines() == 0; }, 2s));
    sink.write("b");
    EXPECT_EQ(sink.bufferedLines(), 1);
    // One "b" and 199 "c" make 200. The buffer is checked without running the event loop in
    // between, so the write() that reaches 200 must take the lines out itself; drainNow() then
    // waits for them to reach the disk.
    for (int i = 0; i < 199; ++i)
        sink.write("c");
    EXPECT_EQ(sink.bufferedLines(), 0) << "the 200th line starts a flush at once";
    await(sink.drainNow());
    EXPECT_EQ(readLines(file()).size(), 1 + 199 + 200);
}

// drainNow() is not a shutdown: later lines are still flushed by the timer.
TEST_F(SinkTest, LinesAfterDrainNowStillReachTheFile)
{
    FileLogSink sink(options());
    await(sink.init());
    await(sink.drainNow());
    sink.write("later");
    EXPECT_TRUE(waitUntil([&] { return readLines(file()).contains("later"); }, 2s));
}

TEST_F(SinkTest, RotatesAtFiveMebibytes)
{
    QDir().mkpath(logs());
    {
        QFile current(file());
        ASSERT_TRUE(current.open(QIODevice::WriteOnly));
        // Ten bytes below the limit, so the header alone is enough to cross it. The enclosing
        // block closes the files, and so writes them out, before the sink starts.
        current.write(QByteArray(5 * 1024 * 1024 - 10, 'x'));
        QFile one(file("zuvi.1.log"));
        ASSERT_TRUE(one.open(QIODevice::WriteOnly));
        one.write("generation one\n");
        QFile two(file("zuvi.2.log"));
        ASSERT_TRUE(two.open(QIODevice::WriteOnly));
        two.write("generation two\n");
    }
    FileLogSink sink(options());
    await(sink.init());
    await(sink.drainNow()); // the header takes the file past the limit

    // The old second generation is overwritten by the first, and the full file becomes the new
    // first. Rotation follows the write that crossed the limit, so the header stays in the full
    // file and the new one begins empty, without a header of its own.
    EXPECT_EQ(readText(file("zuvi.2.log")), "generation one\n");
    EXPECT_GE(QFileInfo(file("zuvi.1.log")).size(), 5 * 1024 * 1024);
    EXPECT_EQ(QFileInfo(file()).size(), 0);

    sink.write("next");
    await(sink.drainNow());
    EXPECT_EQ(readText(file()), "next\n");
}

TEST_F(SinkTest, ListsItsFilesNewestFirst)
{
    QDir().mkpath(logs());
    const QDateTime base = QDateTime::currentDateTime().addSecs(-100);
    const QStringList names = { "zuvi.1.log", "zuvi-service.log", "other.txt" };
    for (int i = 0; i < names.size(); ++i) {
        QFile f(file(names[i]));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The files are dated 100, 90 and 80 seconds back, so the zuvi.log written by this sink is
        // the newest. other.txt is more recent than the two older logs, yet it is left out because
        // of its name.
        f.setFileTime(base.addSecs(i * 10), QFileDevice::FileModificationTime);
    }
    FileLogSink sink(options());
    EXPECT_TRUE(await(sink.listLogFiles()).isEmpty()) << "no directory before init";
    await(sink.init());
    await(sink.drainNow());
    EXPECT_EQ(await(sink.listLogFiles()),
              (QStringList { file("zuvi.log"), file("zuvi-service.log"), file("zuvi.1.log") }));
    const QString report = await(sink.statusReport());
    EXPECT_TRUE(report.startsWith("initialized: true\nlogsDir:     " + logs() + "\nflag:        zuvi\n"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("diskLogFiles: 3\n  - zuvi.log  ")) << report.toStdString();
}

TEST_F(SinkTest, FailedInitIsReportedAndLinesKeepQueueing)
{
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this path is a regular file, so the directory cannot be created. init() still
    // completes without throwing, and the failure is found in initError().
    FileLogSink sink(options(dir.filePath("blocker/logs")));
    await(sink.init());
    EXPECT_FALSE(sink.isInitialized());
    ASSERT_TRUE(sink.initError().has_value());
    sink.write("kept");
    EXPECT_EQ(sink.bufferedLines(), 1);
    const QString report = await(sink.statusReport());
    EXPECT_TRUE(report.startsWith("initialized: false\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("initError:   ")) << report.toStdString();
    EXPECT_TRUE(report.contains("diskLogFiles: 0\n⚠️ 盘上无日志文件。")) << report.toStdString();
}

TEST_F(SinkTest, InterleavedFlowsEachTagTheirLines)
{
    FileLogSink sink(options());
    await(sink.init());

    // The name is taken by value so that the coroutine keeps its own copy across the waits. The
    // lambda holds a reference to the sink and must outlive both tasks, which are awaited before
    // it goes out of scope.
    auto flow = [&](QString name, std::chrono::milliseconds first, std::chrono::milliseconds second) -> QCoro::Task<> {
        sink.write(name + " start");
        co_await sleepFor(first);
        sink.write(name + " middle");
        co_await sleepFor(second);
        sink.write(name + " end");
    };
    // Flow a writes at about 0, 10 and 50 ms and flow b at 0, 20 and 30 ms, so b both starts and
    // ends within a. Each line must carry the id of its own flow after every wait, and "outside"
    // must carry none.
    auto a = runWithLogCid("connect-1a", [&] { return flow("a", 10ms, 40ms); });
    auto b = runWithLogCid("login-2b", [&] { return flow("b", 20ms, 10ms); });
    sink.write("outside");
    await(std::move(a));
    await(std::move(b));
    await(sink.drainNow());

    const auto lines = readLines(file()).mid(1);
    EXPECT_EQ(
        lines,
        (QStringList { "a start [cid=connect-1a]", "b start [cid=login-2b]", "outside", "a middle [cid=connect-1a]",
                       "b middle [cid=login-2b]", "b end [cid=login-2b]", "a end [cid=connect-1a]" }));
}

TEST_F(SinkTest, ScrubsEveryLine)
{
    FileLogSink sink(options());
    await(sink.init());
    sink.write("user alice@example.com password=hunter2 at 10.1.2.3");
    await(sink.drainNow());
    // Index 1 skips the header. The sink keeps the mail domain, which the telemetry scrubber would
    // also remove.
    EXPECT_EQ(readLines(file()).value(1), "user a***e@example.com password=**** at [ip]");
}

} // namespace
