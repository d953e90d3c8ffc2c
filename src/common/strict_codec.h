#pragma once

// Strict decoders for enciphered data from outside: Qt's defaults skip bad
// base64 characters and replace bad UTF-8, which would turn damaged or
// wrongly keyed data into plausible-looking text.

#include "common/json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace kestivo {

/// Standard base64 with its padding; none for any other character (blanks
/// and line breaks included), a bad length or bad padding.
std::optional<QByteArray> strictBase64Decode(const QByteArray& text);
std::optional<QByteArray> strictBase64Decode(const QString& text);

/// None for malformed UTF-8.
std::optional<QString> strictUtf8Decode(const QByteArray& bytes);

/// Nesting allowed in JSON from outside: far beyond any real document, and
/// shallow enough that copying, comparing or printing the value (all
/// recursive) cannot run the stack out.
inline constexpr int kMaxStrictJsonDepth = 64;

/// Reads outside JSON (readJson) and throws Json::parse_error for text that
/// nests deeper than kMaxStrictJsonDepth or holds more values than the reader takes.
Json strictJsonParse(const std::string& text);

} // namespace kestivo
