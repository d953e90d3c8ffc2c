/*
 * Reads integers, reals, amounts and Unix times from loosely typed JSON, giving an empty optional
 * where no value can be had. Numbers are converted directly, and other values go through their
 * text form. Every conversion from double to integer passes through truncated, which holds the
 * range check.
 */
#include "common/loose_number.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestivo {

namespace {

QString textForm(const Json& value)
{
    if (value.is_string())
        return value.get<QString>();
    // With the replace handler, invalid UTF-8 inside the value is substituted; the default handler
    // would throw from dump.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> truncated(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // The upper test is >= because the largest qint64 is not representable as a double and rounds
    // up to 2^63, which is already out of range. Casting such a value would be undefined
    // behaviour.
    if (whole < double(std::numeric_limits<qint64>::min()) || whole >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return static_cast<qint64>(whole);
}

} // namespace

std::optional<qint64> parseInt(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto v = value.get<unsigned long long>();
        return v > static_cast<unsigned long long>(std::numeric_limits<qint64>::max())
            ? std::nullopt
            : std::optional<qint64>(qint64(v));
    }
    if (value.is_number())
        return truncated(value.get<double>());
    bool ok = false;
    // Text must be a whole decimal integer apart from surrounding spaces: " 42 " gives 42, but the
    // text "12.5" gives none, although the number 12.5 gives 12. Booleans, arrays and objects fail
    // here as well.
    const qint64 parsed = textForm(value).trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<double> parseDouble(const Json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double parsed = textForm(value).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

double parseDoubleOrZero(const Json& value)
{
    return parseDouble(value).value_or(0.0);
}

namespace {

/// Seconds whose microseconds fit a 64-bit count (about 292,000 years).
constexpr qint64 kMaxUnixSeconds = std::numeric_limits<qint64>::max() / 1'000'000;

} // namespace

DateTime fromUnixTimestamp(qint64 seconds)
{
    // Out-of-range seconds saturate instead of overflowing.
    const qint64 bounded = std::clamp(seconds, -kMaxUnixSeconds, kMaxUnixSeconds);
    // The clamp above keeps this product within 64 bits.
    return DateTime::fromMicrosecondsSinceEpoch(bounded * 1'000'000, false);
}

std::optional<DateTime> fromLooseUnix(const Json& value)
{
    const auto seconds = parseInt(value);
    // A time beyond any calendar is no time a panel meant: read as absent.
    if (!seconds || *seconds > kMaxUnixSeconds || *seconds < -kMaxUnixSeconds)
        return std::nullopt;
    // The range was checked above, so the clamp in fromUnixTimestamp never alters a value from
    // here.
    return fromUnixTimestamp(*seconds);
}

qint64 toUnixTimestamp(const DateTime& value)
{
    // Whole milliseconds first, as the panel's own clients count them.
    return value.microsecondsSinceEpoch() / 1000 / 1000;
}

std::optional<qint64> toUnixTimestamp(const std::optional<DateTime>& value)
{
    if (!value)
        return std::nullopt;
    return toUnixTimestamp(*value);
}

std::optional<qint64> roundHalfAway(double value)
{
    // std::round rounds halves away from zero.
    return truncated(std::round(value));
}

// Integers skip the floating-point path, which would lose precision above 2^53. Unlike parseInt,
// text may carry a fraction and is rounded: "12.5" gives 13 and "-12.5" gives -13.
std::optional<qint64> parseCents(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return parseInt(value);
    if (value.is_number())
        return roundHalfAway(value.get<double>());
    if (!value.is_string())
        return std::nullopt;
    const auto real = parseDouble(value);
    return real ? roundHalfAway(*real) : std::nullopt;
}

} // namespace kestivo
