#pragma once

// One log entry, from the core's log stream or from the application itself.

#include "common/record.h"
#include "enum/enums.h"

#include <QString>

namespace kestivo {

/// The local time now as "YYYY-MM-DD HH:MM:SS.mmm".
QString logTimeNow();

/// An entry's time is when this application read it, whatever the text says.
struct LogTimeCodec {
    static Json write(const QString& text) { return Json(text); }
    static QString read(const Json&) { return logTimeNow(); }
};

struct Log {
    LogLevel logLevel = LogLevel::app;
    QString payload;
    QString dateTime = logTimeNow();
    KESTIVO_RECORD(Log, KESTIVO_FIELD_AS(logLevel, "LogLevel"), KESTIVO_FIELD_AS(payload, "Payload"),
                   KESTIVO_FIELD_CODEC(dateTime, "dateTime", LogTimeCodec))

    /// One of the application's own lines, stamped now.
    static Log app(const QString& payload);
};

} // namespace kestivo
