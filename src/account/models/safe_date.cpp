/*
 * Turns a stored JSON value into an optional date by its type: text goes to the ISO parser,
 * numbers share one epoch rule, and other types give none. Dates are written back as ISO-8601
 * text. The strict codec uses the same parser but throws where the lenient one gives none.
 */
#include "account/models/safe_date.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace kestivo::account {

namespace {

constexpr qint64 kSecondsLimit = 1'000'000'000'000LL;
constexpr qint64 kMillisecondsRange = 8'640'000'000'000'000LL;

// 1700000000 is below the limit and becomes 1700000000000 ms, while 1700000000000 is above it and
// stays as it is. Negative numbers are therefore taken as seconds.
std::optional<DateTime> fromEpochNumber(qint64 value)
{
    qint64 milliseconds = value;
    if (value <= kSecondsLimit) {
        // Tested before the multiplication, which could overflow for a large negative number.
        if (value < -kMillisecondsRange / 1000)
            return std::nullopt;
        milliseconds = value * 1000;
    }
    if (milliseconds > kMillisecondsRange || milliseconds < -kMillisecondsRange)
        return std::nullopt;
    return DateTime::fromMicrosecondsSinceEpoch(milliseconds * 1000, false);
}

std::optional<DateTime> fromText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // A bare date (extended or basic form) is midnight of that day, local
    // unless a zone follows.
    static const QRegularExpression dateOnly(QStringLiteral(R"(^(\d{4})-?(\d{2})-?(\d{2})(Z|[+-]\d{2}(:?\d{2})?)?$)"));
    const auto match = dateOnly.match(text);
    if (match.hasMatch())
        return DateTime::parse(match.captured(1) + QLatin1Char('-') + match.captured(2) + QLatin1Char('-')
                               + match.captured(3) + QStringLiteral("T00:00:00") + match.captured(4));
    return DateTime::parse(text);
}

} // namespace

std::optional<DateTime> safeDateFromJson(const DateTime& value)
{
    return value;
}

std::optional<DateTime> safeDateFromJson(const Json& value)
{
    if (value.is_string())
        return fromText(QString::fromStdString(value.get<std::string>()));
    // Must precede the signed branch, as is_number_integer is also true for unsigned values. The
    // range test comes before the cast, which could turn a huge value negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        return number > quint64(kMillisecondsRange) ? std::nullopt : fromEpochNumber(qint64(number));
    }
    if (value.is_number_integer())
        return fromEpochNumber(value.get<qint64>());
    if (value.is_number_float()) {
        const double real = std::trunc(value.get<double>());
        if (!std::isfinite(real) || std::fabs(real) > double(kMillisecondsRange))
            return std::nullopt;
        return fromEpochNumber(qint64(real));
    }
    return std::nullopt;
}

Json safeDateToJson(const std::optional<DateTime>& value)
{
    return value ? Json(value->toIso8601String()) : Json(nullptr);
}

DateTime IsoDateCodec::read(const Json& value)
{
    const auto date = value.is_string() ? DateTime::parse(value.get<QString>()) : std::nullopt;
    if (!date)
        throw std::invalid_argument("expected an ISO-8601 date");
    return *date;
}

} // namespace kestivo::account
