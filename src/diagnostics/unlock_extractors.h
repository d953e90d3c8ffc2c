#pragma once

// Small text readers the unlock probes share. Each is pure, reads at most
// what it is given and never throws.

#include "common/json.h"

#include <QString>

#include <optional>

namespace kestivo {

/// Trimmed and upper-cased; none for none or a blank text.
std::optional<QString> nonEmptyUpper(const std::optional<QString>& text);
/// The value of the first `"key"` in the text when a quoted value follows
/// its colon (white space allowed); later occurrences are not looked at.
std::optional<QString> extractQuotedField(const QString& text, const QString& key);
/// The rest of the first "loc=" line of a /cdn-cgi/trace answer.
std::optional<QString> parseTraceLocation(const QString& text);
/// The text after the first `marker` up to the next double quote.
std::optional<QString> textAfterUpToQuote(const QString& text, const QString& marker);

enum class JsonWanted { string, boolean };
/// The first value of `key` with the wanted type, depth first in document
/// order; a value of another type under the key does not stop the search.
/// Nothing deeper than 64 levels is looked at.
std::optional<Json> findJson(const Json& node, const std::string& key, JsonWanted wanted);
/// The body as a JSON document; discarded when it is none.
Json parseJsonBody(const QString& body);

} // namespace kestivo
