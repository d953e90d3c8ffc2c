#pragma once

// Tolerant readers for numbers and times in JSON that other programs write
// loosely: a count may come as a number, as text or not at all, and a reader
// gives "none" instead of failing.

#include "common/date_time.h"
#include "common/json.h"

#include <optional>

namespace kestivo {

/// A number truncated to an integer; anything else through its text form as a
/// decimal integer ("12.5" gives none); absent, null or unparsable: none.
std::optional<qint64> parseInt(const Json& value);
/// A number as a real; anything else through its text form; none when that fails.
std::optional<double> parseDouble(const Json& value);
double parseDoubleOrZero(const Json& value);
/// Whole Unix seconds (through parseInt) as a local date-time; 0 is the epoch.
std::optional<DateTime> fromLooseUnix(const Json& value);
/// Unix seconds as a local date-time.
DateTime fromUnixTimestamp(qint64 seconds);
/// Milliseconds since the epoch divided by 1000, rounded toward zero.
std::optional<qint64> toUnixTimestamp(const std::optional<DateTime>& value);
qint64 toUnixTimestamp(const DateTime& value);
/// Rounded to the nearest integer, halves away from zero; none when not finite
/// or out of range.
std::optional<qint64> roundHalfAway(double value);
/// An amount in hundredths (cents): a number or a decimal text, rounded half
/// away from zero; none for anything else.
std::optional<qint64> parseCents(const Json& value);

} // namespace kestivo
