#pragma once

// The lenient date rule of the cached account records: a stored date may be
// ISO-8601 text (with or without a zone), Unix seconds or milliseconds, or
// anything else an older version wrote. Reading never fails; what is not a
// date reads as none.

#include "common/date_time.h"
#include "common/json.h"

#include <optional>

namespace kestivo::account {

/// Null, absent, empty or unparsable text, flags, lists and objects give
/// none. Text is ISO-8601 (UTC with a zone, local without). A number up to
/// 1e12 counts as seconds, a larger one as milliseconds (reals cut toward
/// zero); the result is local time, none beyond ±8.64e15 ms.
std::optional<DateTime> safeDateFromJson(const Json& value);
std::optional<DateTime> safeDateFromJson(const DateTime& value);

/// Null for none, else the ISO-8601 text that reads back to the same instant
/// and the same UTC or local flag.
Json safeDateToJson(const std::optional<DateTime>& value);

/// Record codec for an optional date under the rule above.
struct SafeDateCodec {
    static Json write(const std::optional<DateTime>& value) { return safeDateToJson(value); }
    static std::optional<DateTime> read(const Json& value) { return safeDateFromJson(value); }
};

/// A required date written as its ISO-8601 text.
struct IsoDateCodec {
    static Json write(const DateTime& value) { return Json(value.toIso8601String()); }
    static DateTime read(const Json& value);
};

} // namespace kestivo::account
