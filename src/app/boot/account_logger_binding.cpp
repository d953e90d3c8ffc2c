/*
 * Builds the account layer's logger as a CaptureLogger around a ConsoleLogger and adjusts it while
 * the program runs. The BoardLogger instance is the only state: both change handlers look it up
 * and test its type before touching it.
 */
#include "app/boot/account_logger_binding.h"

#include "common/log/board_logger.h"
#include "common/log/capture_logger.h"
#include "common/log/console_logger.h"

namespace kestivo {

LoggerLevel AccountLoggerBinding::mapLevel(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return LoggerLevel::debug;
    case LogLevel::info:
    case LogLevel::app:
        return LoggerLevel::info;
    case LogLevel::warning:
        return LoggerLevel::warning;
    case LogLevel::error:
    case LogLevel::silent:
        return LoggerLevel::error;
    }
    // A value that matches no case counts as info.
    return LoggerLevel::info;
}

void AccountLoggerBinding::install(bool capture, LogLevel level)
{
    BoardLogger::setInstance(
        std::make_shared<CaptureLogger>(std::make_unique<ConsoleLogger>(mapLevel(level)), capture));
}

void AccountLoggerBinding::onCaptureChanged(bool capture, LogLevel level)
{
    if (auto* installed = dynamic_cast<CaptureLogger*>(BoardLogger::instance().get())) {
        installed->setCapture(capture);
        return;
    }
    install(capture, level);
}

void AccountLoggerBinding::onLevelChanged(LogLevel level)
{
    // With another kind of logger installed the change is dropped; unlike onCaptureChanged, this
    // installs nothing.
    if (auto* installed = dynamic_cast<CaptureLogger*>(BoardLogger::instance().get()))
        installed->setMinLevel(mapLevel(level));
}

} // namespace kestivo
