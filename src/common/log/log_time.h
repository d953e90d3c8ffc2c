#pragma once

// Time stamps of log lines, in local wall-clock time.

#include <QString>

#include <chrono>

namespace kestivo {

using LogClockTime = std::chrono::system_clock::time_point;

/// "YYYY-MM-DDTHH:MM:SS.mmm", plus three microsecond digits when they are not zero.
QString logFileTimestamp(LogClockTime time = std::chrono::system_clock::now());
/// "YYYY-MM-DD HH:MM:SS.mmm[uuu]": the in-app log entry's time text.
QString inAppTimestamp(LogClockTime time = std::chrono::system_clock::now());
/// "HH:MM:SS" for console lines.
QString consoleTimestamp(LogClockTime time = std::chrono::system_clock::now());

} // namespace kestivo
