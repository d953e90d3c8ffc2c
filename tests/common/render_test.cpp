/*
 * Checks how Render pauses and resumes frames through a FrameDispatcher. A call to pause starts a
 * countdown, and only when it runs out is stopFrames called; resume cancels a countdown or ends a
 * pause, and active restarts the countdown. The tests run the event loop in real time with a quiet
 * period of 1000 ms and read the outcome from the recorded dispatcher calls and the log file.
 */
#include "common/log/common_print.h"
#include "common/log/file_log_sink.h"
#include "common/render.h"
#include "support/async_test.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace std::chrono_literals;
using kestivo::test::spin;
using kestivo::test::waitUntil;

namespace {

// Keeps the calls in one list, so a test can check their order as well as their number.
struct RecordingDispatcher : FrameDispatcher {
    QStringList calls;
    void stopFrames() override { calls.append(QStringLiteral("stop")); }
    void restoreFrames() override { calls.append(QStringLiteral("restore")); }
    void scheduleFrame() override { calls.append(QStringLiteral("frame")); }
};

FileLogSink::Options options(const QString& logsDir)
{
    FileLogSink::Options options;
    options.logsDir = logsDir;
    return options;
}

// The order of the members matters: log points to sink, and render is given throttler and log.
// Members are destroyed in reverse order, so render goes before the things it was built with.
struct RenderFixture : ::testing::Test {
    QTemporaryDir dir;
    FileLogSink sink { options(dir.path()) };
    CommonPrint log { &sink };
    Throttler throttler;
    RecordingDispatcher dispatcher;
    Render render { throttler, log, 1000ms };

    void SetUp() override
    {
        test::await(sink.init());
        render.setDispatcher(&dispatcher);
    }

    QString logText()
    {
        // Log lines are queued, so they have to be flushed to the file before it is read.
        sink.drainBlocking();
        QFile file(sink.currentFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

TEST_F(RenderFixture, PausesAfterTheQuietPeriodCountedFromTheFirstCall)
{
    QElapsedTimer clock;
    clock.start();
    render.pause();
    spin(100ms);
    render.pause(); // does not extend the period
    EXPECT_FALSE(render.isPaused());
    ASSERT_TRUE(waitUntil([&] { return render.isPaused(); }));
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(dispatcher.calls, QStringList { "stop" });

    render.resume();
    EXPECT_FALSE(render.isPaused());
    // Resuming restores frames first and then asks for one.
    EXPECT_EQ(dispatcher.calls, (QStringList { "stop", "restore", "frame" }));
    render.resume(); // not paused: nothing more
    EXPECT_EQ(dispatcher.calls.size(), 3);

    const auto text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("[APP    ] [Kestivo] pause")));
    EXPECT_TRUE(text.contains(QStringLiteral("[APP    ] [Kestivo] resume")));
}

TEST_F(RenderFixture, ActiveRestartsThePendingCountdownAndResumeCancelsIt)
{
    QElapsedTimer clock;
    clock.start();
    render.pause();
    spin(500ms);
    const auto activeAt = clock.elapsed();
    render.active(); // resume cancels the pending pause, then a new one starts
    ASSERT_TRUE(waitUntil([&] { return render.isPaused(); }));
    // With active called at about 500 ms, the pause may come no sooner than about 1500 ms on this
    // clock.
    EXPECT_GE(clock.elapsed() - activeAt, 1000) << "the countdown restarted at active()";

    render.resume();
    render.pause();
    render.resume();
    // The wait is longer than the 1000 ms period, so a countdown that survived resume would add a
    // second "stop" to the list.
    spin(1200ms);
    EXPECT_FALSE(render.isPaused());
    EXPECT_EQ(dispatcher.calls, (QStringList { "stop", "restore", "frame" }));
}
