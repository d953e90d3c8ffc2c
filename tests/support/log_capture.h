#pragma once

// Collects the application's log lines (the in-app log payloads) for the life
// of the object.

#include "common/log/in_app_log.h"

#include <QStringList>

namespace kestivo::test {

struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        setInAppLogHandler([this](LogLevel, const QString& payload, const QString&) { lines.append(payload); });
        setAppReady(true);
    }
    ~LogCapture()
    {
        setAppReady(false);
        setInAppLogHandler({});
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    qsizetype count(const QString& text) const
    {
        qsizetype found = 0;
        for (const QString& line : lines)
            found += line.contains(text) ? 1 : 0;
        return found;
    }
};

} // namespace kestivo::test
