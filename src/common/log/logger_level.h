#pragma once

// The account-layer loggers' own level; distinct from the data model's
// LogLevel (which adds silent and app and tags the in-app entries).

#include "enum/enums.h"

namespace kestivo {

enum class LoggerLevel { debug, info, warning, error };

/// The application log level of the same name.
constexpr LogLevel toAppLogLevel(LoggerLevel level)
{
    switch (level) {
    case LoggerLevel::debug:
        return LogLevel::debug;
    case LoggerLevel::info:
        return LogLevel::info;
    case LoggerLevel::warning:
        return LogLevel::warning;
    case LoggerLevel::error:
        break;
    }
    return LogLevel::error;
}

/// The console minimum for a core log level: silent -> error, app -> info.
constexpr LoggerLevel loggerLevelFor(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return LoggerLevel::debug;
    case LogLevel::warning:
        return LoggerLevel::warning;
    case LogLevel::error:
    case LogLevel::silent:
        return LoggerLevel::error;
    case LogLevel::info:
    case LogLevel::app:
        break;
    }
    return LoggerLevel::info;
}

} // namespace kestivo
