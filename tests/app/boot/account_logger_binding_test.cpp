/*
 * Checks how core log levels become account logger levels and that later settings changes reach
 * the logger already installed. The BoardLogger instance is shared by the whole process, so the
 * test saves the previous one, works on the CaptureLogger that install() puts in its place, and
 * restores the old one at the end.
 */
#include "app/boot/account_logger_binding.h"
#include "common/log/board_logger.h"
#include "common/log/capture_logger.h"

#include <gtest/gtest.h>

namespace kestivo::test {

TEST(AccountLoggerBindingTest, LevelsMapAndSettingsChangeTheInstalledLogger)
{
    // The mapping is not one to one: silent ends up at error and app at info.
    const std::pair<LogLevel, LoggerLevel> table[] = {
        { LogLevel::debug, LoggerLevel::debug },     { LogLevel::info, LoggerLevel::info },
        { LogLevel::warning, LoggerLevel::warning }, { LogLevel::error, LoggerLevel::error },
        { LogLevel::silent, LoggerLevel::error },    { LogLevel::app, LoggerLevel::info },
    };
    for (const auto& [core, logger] : table)
        EXPECT_EQ(AccountLoggerBinding::mapLevel(core), logger);

    const auto previous = BoardLogger::instance();
    AccountLoggerBinding::install(false, LogLevel::warning);
    auto* installed = dynamic_cast<CaptureLogger*>(BoardLogger::instance().get());
    ASSERT_TRUE(installed);
    EXPECT_FALSE(installed->capture());
    EXPECT_EQ(installed->minLevel(), LoggerLevel::warning);
    AccountLoggerBinding::onCaptureChanged(true, LogLevel::warning);
    AccountLoggerBinding::onLevelChanged(LogLevel::debug);
    EXPECT_EQ(BoardLogger::instance().get(), installed) << "changed in place";
    EXPECT_TRUE(installed->capture());
    EXPECT_EQ(installed->minLevel(), LoggerLevel::debug);
    BoardLogger::setInstance(previous);
}

} // namespace kestivo::test
