#include "common/async/flow_await.h"
#include "common/log/board_logger.h"
#include "common/log/capture_logger.h"
#include "common/log/common_print.h"
#include "common/log/file_log_sink.h"
#include "common/log/file_logger.h"
#include "common/log/in_app_log.h"
#include "common/log/log_cid.h"
#include "common/log/log_error.h"
#include "log_test_fixture.h"
#include "support/async_test.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace std::chrono_literals;
using kestivo::test::await;
using kestivo::test::readLines;

namespace {

struct InAppEntry {
    LogLevel level;
    QString payload;
    QString dateTime;
};

/// A sink on a temp dir, a console that records, and an in-app list.
class LoggerTest : public testing::Test {
protected:
    void SetUp() override
    {
        FileLogSinkOptions options;
        options.logsDir = dir.path();
        sink = std::make_unique<FileLogSink>(options);
        await(sink->init());
        setInAppLogHandler([this](LogLevel level, const QString& payload, const QString& dateTime) {
            inApp.push_back({ level, payload, dateTime });
        });
        setAppReady(true);
    }
    void TearDown() override
    {
        setAppReady(false);
        setInAppLogHandler({});
        BoardLogger::setInstance(nullptr);
    }

    std::shared_ptr<CaptureLogger> captureLogger(LoggerLevel minLevel, bool capture)
    {
        auto console = std::make_unique<ConsoleLogger>(minLevel, [this](const QString& line) { printed.append(line); });
        return std::make_shared<CaptureLogger>(std::move(console), capture, sink.get());
    }

    /// The file's lines after the header, without their time stamps.
    QStringList fileLines()
    {
        await(sink->drainNow());
        QStringList out;
        for (const auto& line : readLines(sink->currentFile()).mid(1))
            out.append(line.section(u' ', 1));
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<FileLogSink> sink;
    QStringList printed;
    std::vector<InAppEntry> inApp;
};

TEST_F(LoggerTest, LineLayouts)
{
    CommonPrint(sink.get()).log("[setup] hello");
    const auto logger = captureLogger(LoggerLevel::info, false);
    BoardLogger::setInstance(logger);
    FileLogger("abc").info("x");

    await(sink->drainNow());
    const auto lines = readLines(sink->currentFile());
    ASSERT_EQ(lines.size(), 3);
    static const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? )"));
    EXPECT_TRUE(time.match(lines[1]).hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(lines[1].section(u' ', 1), "[APP    ] [Kestivo] [setup] hello");
    EXPECT_EQ(lines[2].section(u' ', 1), "[INFO   ] [Kestivo] [abc] x");

    static const QRegularExpression console(QStringLiteral(R"(^\[Kestivo\]\[\d\d:\d\d:\d\d\]\[INFO\] \[abc\] x$)"));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(console.match(printed[0]).hasMatch()) << printed[0].toStdString();
}

TEST_F(LoggerTest, CaptureLoggerRoutesByLevelAndCapture)
{
    struct Case {
        LoggerLevel minLevel;
        bool capture;
        LoggerLevel level;
        bool printed;
        bool filed;
        bool inApp;
    };
    const std::vector<Case> cases = {
        { LoggerLevel::error, false, LoggerLevel::warning, false, true, false },
        { LoggerLevel::error, false, LoggerLevel::debug, false, false, false },
        { LoggerLevel::info, true, LoggerLevel::debug, false, true, false },
        { LoggerLevel::info, true, LoggerLevel::info, true, true, true },
        { LoggerLevel::info, false, LoggerLevel::info, true, true, false },
        { LoggerLevel::debug, true, LoggerLevel::debug, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.minLevel) * 100 + int(c.capture) * 10 + int(c.level));
        printed.clear();
        inApp.clear();
        const auto before = fileLines().size();
        auto logger = captureLogger(c.minLevel, c.capture);
        switch (c.level) {
        case LoggerLevel::debug:
            logger->debug("m");
            break;
        case LoggerLevel::info:
            logger->info("m");
            break;
        case LoggerLevel::warning:
            logger->warning("m");
            break;
        case LoggerLevel::error:
            logger->error("m");
            break;
        }
        EXPECT_EQ(!printed.isEmpty(), c.printed);
        EXPECT_EQ(fileLines().size() > before, c.filed);
        EXPECT_EQ(!inApp.empty(), c.inApp);
    }
}

TEST_F(LoggerTest, InAppEntriesAreScrubbedAndWaitForTheApplication)
{
    auto logger = captureLogger(LoggerLevel::info, true);
    setAppReady(false);
    logger->info("mail alice@example.com");
    CommonPrint(sink.get()).log("early");
    EXPECT_TRUE(inApp.empty()) << "before the application is ready, entries reach the file only";

    setAppReady(true);
    logger->info("mail alice@example.com");
    CommonPrint(sink.get()).log("token=abcdefghijklmnop");
    ASSERT_EQ(inApp.size(), 2u);
    EXPECT_EQ(inApp[0].level, LogLevel::info);
    EXPECT_EQ(inApp[0].payload, "[Kestivo] mail a***e@example.com");
    EXPECT_EQ(inApp[1].level, LogLevel::app);
    EXPECT_EQ(inApp[1].payload, "[Kestivo] token=abcd...mnop");
    static const QRegularExpression time(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"));
    EXPECT_TRUE(time.match(inApp[1].dateTime).hasMatch()) << inApp[1].dateTime.toStdString();
}

TEST_F(LoggerTest, ErrorsJoinTheLineStackTracesOnlyTheConsole)
{
    auto logger = captureLogger(LoggerLevel::info, false);
    logger->error("[sync] failed", LogError::fromText("boom\n  at line two"), QString("frame #0\nframe #1"));
    EXPECT_EQ(fileLines().last(), "[ERROR  ] [Kestivo] [sync] failed — boom | at line two");
    ASSERT_EQ(printed.size(), 3);
    EXPECT_TRUE(printed[1].endsWith("[ERROR] Error: boom\n  at line two"));
    EXPECT_TRUE(printed[2].endsWith("[ERROR] StackTrace:\nframe #0\nframe #1"));
}

TEST_F(LoggerTest, ConsoleLinesAreScrubbed)
{
    ConsoleLogger console(LoggerLevel::info, [this](const QString& line) { printed.append(line); });
    console.warning("connect 10.0.0.8 password: hunter22", LogError::fromText("user bob@example.org"));
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].endsWith("[WARN] connect [ip] password=****"));
    EXPECT_TRUE(printed[1].endsWith("[WARN] Error: user b*b@example.org"));
}

TEST(BoardLogger, DefaultConsoleShowsInfoNotDebug)
{
    BoardLogger::setInstance(nullptr);
    auto console = std::dynamic_pointer_cast<ConsoleLogger>(BoardLogger::instance());
    ASSERT_TRUE(console);
    EXPECT_FALSE(console->shows(LoggerLevel::debug));
    EXPECT_TRUE(console->shows(LoggerLevel::info));
}

TEST(WithLoggedError, FoldsCutsAndNamesTheErrno)
{
    EXPECT_EQ(withLoggedError("m", std::nullopt), "m");
    QString longText;
    for (int i = 0; i < 20; ++i)
        longText += QString(49, QChar(u'a' + i)) + "\n";
    const QString folded = withLoggedError("m", LogError::fromText(longText));
    EXPECT_EQ(folded.size(), QString("m — ").size() + 400 + 1);
    EXPECT_TRUE(folded.endsWith(QChar(0x2026)));
    EXPECT_FALSE(folded.contains(u'\n'));
    EXPECT_TRUE(folded.contains(" | "));

    EXPECT_EQ(withLoggedError("m", LogError::socket("Connection refused", 111)), "m — Connection refused (errno=111)");
    EXPECT_EQ(withLoggedError("m", LogError::socket("Connection refused", std::nullopt)), "m — Connection refused");
}

TEST(LogCid, CounterAndMillisecondsInBase36)
{
    static const QRegularExpression form(QStringLiteral("^connect-([0-9a-z]+)ya$"));
    const auto first = form.match(newLogCid("connect", 46656 * 7 + 1234));
    const auto second = form.match(newLogCid("connect", 1234));
    ASSERT_TRUE(first.hasMatch());
    ASSERT_TRUE(second.hasMatch());
    EXPECT_EQ(second.captured(1).toLongLong(nullptr, 36), first.captured(1).toLongLong(nullptr, 36) + 1);
    EXPECT_TRUE(newLogCid("login", 5).endsWith("5"));
}

TEST(LogCid, CurrentIdFollowsTheFlow)
{
    EXPECT_FALSE(currentLogCid().has_value());
    auto task = runWithLogCid("login-1x", []() -> QCoro::Task<std::optional<QString>> {
        co_await sleepFor(5ms);
        auto inner = co_await runWithLogCid("mail-login-2y", []() -> QCoro::Task<std::optional<QString>> {
            co_await sleepFor(5ms);
            co_return currentLogCid();
        });
        EXPECT_EQ(inner, "mail-login-2y");
        co_return currentLogCid();
    });
    EXPECT_EQ(await(std::move(task)), "login-1x");
    EXPECT_FALSE(currentLogCid().has_value());
}

} // namespace
