/*
 * Turns a wall-clock instant into local-time text for logs. The three public functions differ only
 * in the separator and date flag they hand to format, which does the splitting, zone conversion
 * and printing.
 */
#include "common/log/log_time.h"

#include <ctime>

namespace kestivo {

namespace {

QString format(LogClockTime time, char dateTimeSeparator, bool withDate)
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    // Division truncates toward zero, so an instant before the epoch leaves a negative remainder.
    // Borrowing one second repairs it: -1 microsecond becomes second -1 with fraction 999999.
    std::time_t seconds = micros / 1000000;
    long fraction = long(micros % 1000000);
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    std::tm local {};
    localtime_r(&seconds, &local);
    char buffer[40];
    int n = 0;
    if (withDate)
        n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d.%03ld", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, dateTimeSeparator, local.tm_hour, local.tm_min, local.tm_sec,
                          fraction / 1000);
    else
        n = std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    // The last three digits directly follow the milliseconds: a fraction of 123456 prints
    // ".123456", while 123000 stays ".123".
    if (withDate && fraction % 1000 != 0)
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), "%03ld", fraction % 1000);
    return QString::fromLatin1(buffer, n);
}

} // namespace

QString logFileTimestamp(LogClockTime time)
{
    return format(time, 'T', true);
}

QString inAppTimestamp(LogClockTime time)
{
    return format(time, ' ', true);
}

QString consoleTimestamp(LogClockTime time)
{
    return format(time, ' ', false);
}

} // namespace kestivo
