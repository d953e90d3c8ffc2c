#pragma once

// Strict decoders for enciphered data from outside: Qt's defaults skip bad
// base64 characters and replace bad UTF-8, which would turn damaged or
// wrongly keyed data into plausible-looking text.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestivo::account {

/// Standard base64 with its padding; none for any other character (blanks
/// and line breaks included), a bad length or bad padding.
std::optional<QByteArray> strictBase64Decode(const QByteArray& text);
std::optional<QByteArray> strictBase64Decode(const QString& text);

/// None for malformed UTF-8.
std::optional<QString> strictUtf8Decode(const QByteArray& bytes);

} // namespace kestivo::account
