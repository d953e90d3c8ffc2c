#pragma once

// A point in time with microsecond precision, in local time or UTC, and its
// ISO-8601 text form. QDateTime keeps only milliseconds, but stored records
// and the core's connection list carry microseconds, and a stored text must
// read back to the same text.

#include "common/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestivo {

class DateTime {
public:
    /// The epoch, in UTC.
    DateTime() = default;
    static DateTime fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc = false);
    static DateTime fromQDateTime(const QDateTime& dateTime);
    /// The current local time.
    static DateTime now();

    /// Reads "2024-05-01T10:20:30.123456", with " " or "T" between date and
    /// time, optional seconds and fraction, and an optional "Z" or offset
    /// ("+08:00", "+0800", "+08"). Without a zone the text is local time;
    /// with one the result is in UTC. None when the text is not such a date.
    static std::optional<DateTime> parse(const QString& text);

    qint64 microsecondsSinceEpoch() const { return m_microseconds; }
    bool isUtc() const { return m_utc; }
    QDateTime toQDateTime() const;

    /// "2024-05-01T10:20:30.123" plus three more digits when the microsecond
    /// part is not zero, and "Z" for a UTC value.
    QString toIso8601String() const;
    /// The same with a space in place of the "T".
    QString toString() const;

    friend bool operator==(const DateTime& a, const DateTime& b)
    {
        return a.m_microseconds == b.m_microseconds && a.m_utc == b.m_utc;
    }
    friend size_t qHash(const DateTime& d, size_t seed) { return ::qHash(d.m_microseconds, seed) ^ size_t(d.m_utc); }

private:
    QString format(QChar separator) const;

    qint64 m_microseconds = 0;
    bool m_utc = true;
};

/// Written as its ISO-8601 text; reading fails on anything else.
void to_json(Json& j, const DateTime& value);
void from_json(const Json& j, DateTime& value);

} // namespace kestivo
