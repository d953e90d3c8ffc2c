#pragma once

// Where a subscription node stands, read from its free-text name ("香港 01",
// "🇯🇵 Tokyo IPLC", "US-LA 100GB"): a region code, its flag emoji and its name
// in the interface language. Pure functions over texts.

#include <QString>

#include <optional>

namespace kestivo {

/// The code of the first keyword (in the fixed keyword order) found in the
/// name; else the code of a flag emoji in the name; else none.
std::optional<QString> nodeRegionCode(const QString& nodeName);
/// `locationLabel` of the keyword's code; else the whole name when it holds a
/// flag emoji; else "".
QString nodeRegionLabel(const QString& nodeName);
/// The flag of the keyword's code; "" when the name already shows a flag or
/// no keyword matches.
QString nodeFlag(const QString& nodeName);
/// "<flag> <name>" when `nodeFlag` gives one, else the name unchanged.
QString withNodeFlag(const QString& nodeName);
/// "<flag> <country name>", or the name alone when the code makes no flag.
QString locationLabel(const QString& code);
/// The code's name in the current interface language (Chinese, Japanese,
/// Russian, else English); the upper-cased code when no table knows it.
QString countryName(const QString& code);
/// The letters of the first two adjacent regional-indicator symbols.
std::optional<QString> countryCodeFromFlag(const QString& text);

/// The two regional-indicator symbols of a two-letter code; "" otherwise.
QString flagFromCode(const QString& code);
/// Whether any code point lies in U+1F1E6..U+1F1FF.
bool hasFlagEmoji(const QString& text);
/// Two upper-case letters match as a token (no ASCII letter on either side,
/// not a "GB" size unit); every other keyword as a case-sensitive substring.
bool matchKeyword(const QString& nodeName, const QString& keyword);
/// Whether "GB" at `position` follows a digit (optionally with one space
/// between), so it is a data size and not Great Britain.
bool isSizeUnit(const QString& nodeName, const QString& keyword, qsizetype position);

} // namespace kestivo
