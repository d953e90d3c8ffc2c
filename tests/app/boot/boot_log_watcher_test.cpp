/*
 * Checks when the boot log watcher asks the user about a start that looks stuck, and when it stays
 * quiet. Each test writes a log in a temporary directory, or leaves it out, and runs a real
 * watcher to its end. The callbacks record boxes and opened paths, which the test then compares
 * with the limit at which the watcher asked.
 */
#include "common/boot_diagnostics.h"
#include "desktop/boot_log_watcher.h"
#include "support/async_test.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

using namespace std::chrono_literals;

/// A watcher polling every 2 ms over a log the test writes; the box answers
/// "open" and is recorded.
class Watch : public ::testing::Test {
protected:
    void append(const QByteArray& line)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(line + '\n');
    }
    // Blocks until the watcher finishes, so lines must be appended before the call or from atPoll,
    // which a timer of the test's own drives, not the watcher.
    void run(const std::function<void(int poll)>& atPoll = {})
    {
        BootLogWatcher watcher(
            path,
            [&](const QString& title, const QString& text) {
                boxes << title + "|" + text;
                return true;
            },
            [&](const QString& shown) { opened << shown; });
        watcher.setPollInterval(2ms);
        int polls = 0;
        QTimer tick;
        if (atPoll) {
            QObject::connect(&tick, &QTimer::timeout, [&] { atPoll(++polls); });
            tick.start(2);
        }
        watcher.start();
        ASSERT_TRUE(waitUntil([&] { return watcher.finished(); }, 10s));
        askedAt = watcher.askedAtLimit();
    }

    QTemporaryDir dir;
    QString path = dir.filePath("zuvi-boot-diagnostics-4242.log");
    QStringList boxes;
    QStringList opened;
    std::optional<int> askedAt;
};

} // namespace

TEST_F(Watch, StartedViewEndsSilently)
{
    append("[    10ms] main:entry :: args=0");
    append("[   120ms] main:after-runApp");
    // An error logged after the view has started must not bring up a box.
    append("[   130ms] RUNTIME-ERROR/xboard-services :: no config");
    run();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(askedAt);
}

TEST_F(Watch, NoLogAtAllShowsNoBox)
{
    run();
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(Watch, NeitherMarkerAsksAtThirtySeconds)
{
    append("[    10ms] main:entry :: args=0");
    run();
    // The 30 is the watcher's nominal limit, not measured time: run() waits 10 s at most.
    EXPECT_EQ(askedAt, 30);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Kestivo 启动诊断|Kestivo 启动可能异常（已超过 30 秒且检测到错误日志）。"));
    EXPECT_TRUE(boxes.first().contains(path));
    // The box callback answered true, so the log's path must reach the open callback.
    EXPECT_EQ(opened, QStringList({ path }));
}

TEST_F(Watch, BindingReadyWaitsUntilNinetySeconds)
{
    append("[     5ms] " + BootDiagnostics::kBindingReady.toUtf8());
    run();
    EXPECT_EQ(askedAt, 90);
    EXPECT_TRUE(boxes.value(0).contains("90 秒"));
}

TEST_F(Watch, ViewStartedWithBootErrorAtTheFinalCheckStillAsks)
{
    append("[     5ms] main:entry");
    bool written = false;
    // After the last poll (the sixth) and before the final check nothing
    // separates them; writing at the fifth poll reaches the final check.
    run([&](int poll) {
        if (poll == 1 && !written) {
            written = true;
            append("[    40ms] ERROR/shared-prefs-corrupt :: bad file");
        }
    });
    EXPECT_EQ(askedAt, 30);
}

} // namespace kestivo::test
