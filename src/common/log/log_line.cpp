/*
 * Assembles a log line from the time, tag, source and message; shorter tags are padded to seven
 * characters, longer ones stay whole.
 */
#include "common/log/log_line.h"

#include "common/log/log_time.h"

namespace kestivo {

QString paddedTag(const QString& tag)
{
    return u'[' + tag.leftJustified(7, u' ') + u']';
}

QString levelTag(LogLevel level)
{
    return paddedTag(enumName(level).toUpper());
}

QString logLine(const QString& tag, const QString& message)
{
    return logFileTimestamp() + u' ' + tag + u' ' + kLogSource + u' ' + message;
}

} // namespace kestivo
