/*
 * Converts between ISO-8601 text, QDateTime and a count of microseconds since the epoch paired
 * with a UTC flag. QDateTime does the calendar and time zone work in milliseconds, while the last
 * three digits are split off before it and added back afterwards. Local values are written without
 * an offset, so the instant read back from such text depends on the system's time zone at that
 * moment. The JSON functions go through the same parser and formatter.
 */
#include "common/date_time.h"

#include <QRegularExpression>

#include <stdexcept>

namespace kestivo {

namespace {

// Rounds towards negative infinity where plain division rounds towards zero: -1500 / 1000 gives
// -2, not -1. This keeps the remainder non-negative for times before 1970.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Years outside 0 to 9999 get a sign and six digits, such as +012345 or -000044, a form parse()
// accepts.
QString yearText(int year)
{
    if (year >= 0 && year <= 9999)
        return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    const QString digits = QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc)
{
    DateTime d;
    d.m_microseconds = microseconds;
    d.m_utc = isUtc;
    return d;
}

DateTime DateTime::fromQDateTime(const QDateTime& dateTime)
{
    // A value with a fixed offset or a named zone keeps its instant but is marked as local.
    return fromMicrosecondsSinceEpoch(dateTime.toMSecsSinceEpoch() * 1000, dateTime.timeSpec() == Qt::UTC);
}

DateTime DateTime::now()
{
    return fromMicrosecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch() * 1000, false);
}

std::optional<DateTime> DateTime::parse(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    // Groups that did not take part in the match count as 0, so a bare date means midnight.
    auto number = [&](int group) { return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    // The fraction is cut or padded to six digits: "5" becomes 500000 and "1234567" becomes
    // 123456.
    QString fraction = match.captured(7).left(6);
    while (fraction.size() < 6)
        fraction.append(QLatin1Char('0'));
    const int micros = fraction.toInt();
    // Milliseconds go into QTime and the rest is added at the end: 123456 splits into 123 and 456.
    const QTime time(hour, minute, second, micros / 1000);
    // The pattern checks only digit counts; this rejects values such as February 30 or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    const bool zoned = !match.captured(8).isEmpty();
    if (!zoned) {
        const QDateTime local(date, time, Qt::LocalTime);
        return fromMicrosecondsSinceEpoch(local.toMSecsSinceEpoch() * 1000 + micros % 1000, false);
    }
    qint64 offsetSeconds = 0;
    // With "Z" there is no sign group and the offset stays 0.
    if (!match.captured(9).isEmpty()) {
        const int hours = number(10), minutes = number(11);
        if (minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc(date, time, Qt::UTC);
    // Subtracting the offset gives UTC: 10:00+08:00 becomes 02:00Z.
    return fromMicrosecondsSinceEpoch((utc.toMSecsSinceEpoch() - offsetSeconds * 1000) * 1000 + micros % 1000, true);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_microseconds, 1000), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::format(QChar separator) const
{
    const QDateTime dt = toQDateTime();
    // For -1500 microseconds the floor is -2 milliseconds, leaving 500, so the extra digits never
    // carry a minus sign.
    const qint64 subMillis = m_microseconds - floorDiv(m_microseconds, 1000) * 1000;
    const QDate date = dt.date();
    const QTime time = dt.time();
    QString text = yearText(date.year()) + QLatin1Char('-') + twoDigits(date.month()) + QLatin1Char('-')
        + twoDigits(date.day()) + separator + twoDigits(time.hour()) + QLatin1Char(':') + twoDigits(time.minute())
        + QLatin1Char(':') + twoDigits(time.second()) + QLatin1Char('.')
        + QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
    if (subMillis != 0)
        text += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
    if (m_utc)
        text += QLatin1Char('Z');
    return text;
}

QString DateTime::toIso8601String() const
{
    return format(QLatin1Char('T'));
}

QString DateTime::toString() const
{
    return format(QLatin1Char(' '));
}

void to_json(Json& j, const DateTime& value)
{
    j = value.toIso8601String();
}

void from_json(const Json& j, DateTime& value)
{
    if (!j.is_string())
        throw std::invalid_argument("expected a date-time text, got " + std::string(j.type_name()));
    const auto parsed = DateTime::parse(j.get<QString>());
    if (!parsed)
        throw std::invalid_argument("not an ISO-8601 date-time: " + j.get<std::string>());
    // Assigned only after a successful parse, so value is unchanged when this throws.
    value = *parsed;
}

} // namespace kestivo
