#pragma once

// The account layer's logger follows the settings: a capturing logger over a
// console logger whose minimum level is the core's log level, mapped; the
// capture switch and the level change it in place.

#include "common/log/logger_level.h"
#include "enum/enums.h"

namespace kestivo {

class AccountLoggerBinding {
public:
    /// debug, info, warning, error as they are; silent -> error; app -> info.
    static LoggerLevel mapLevel(LogLevel level);

    /// Installs a capturing logger with the capture switch and level.
    static void install(bool capture, LogLevel level);
    /// The capture switch changed: the installed capturing logger follows,
    /// or a new one is installed over the level given.
    static void onCaptureChanged(bool capture, LogLevel level);
    /// The core's log level changed: the capturing logger's minimum follows.
    static void onLevelChanged(LogLevel level);
};

} // namespace kestivo
