// The helper log ring and the log-off stop.

#include "service/core_controller.h"
#include "service/session_watcher.h"

#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo::helper;

TEST(HelperLog, KeepsTheLast100LinesJoinedByBlankLines)
{
    HelperLog log;
    EXPECT_EQ(log.text(), "");
    log.push("a");
    log.push("b");
    // Each line is stored with its own newline and the lines are joined by another: "a\n", "\n",
    // "b\n".
    EXPECT_EQ(log.text(), "a\n\nb\n");
    // With "a" and "b" this makes 108 lines, so the 8 oldest go: a, b and 0 to 5.
    for (int i = 0; i < 106; ++i)
        log.push(QString::number(i));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.first(), "6\n");
    EXPECT_EQ(lines.last(), "105\n");
}

TEST(SessionWatcher, ALogOffStopsTheCoreOnce)
{
    QTemporaryDir sessions;
    for (const char* name : { "3", "3.ref", "c1" }) {
        QFile file(sessions.filePath(name));
        file.open(QIODevice::WriteOnly);
    }
    auto controller = CoreController::create(HelperSettings({ "helper" }));
    QStringList ended;
    // The callback holds references to ended and controller; both are declared before the watcher
    // and so outlive it.
    SessionWatcher watcher(sessions.path(), [&](const QString& session) {
        ended.append(session);
        controller->stopCoreOnLogoff(session);
    });
    // Neither this companion file nor the untouched "c1" may be reported as an ended session.
    QFile::remove(sessions.filePath("3.ref"));
    QFile::remove(sessions.filePath("3"));
    ASSERT_TRUE(kestivo::test::waitUntil([&] { return !ended.isEmpty(); }));
    // Leaves time for a second, unwanted report to arrive before the list is compared.
    kestivo::test::spin(std::chrono::milliseconds(200));
    EXPECT_EQ(ended, QStringList { "3" });
    EXPECT_EQ(controller->log().text(), "[session] 用户会话 3 注销, 停止内核 (原来没有核在跑)\n");
}
