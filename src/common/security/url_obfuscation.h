#pragma once

// Subscription addresses are stored obfuscated, never in the clear: base64 of
// the address's UTF-8 bytes XORed with the build key "XOR_KEY". Reading is
// tolerant: a text that does not decode (an address stored in the clear by an
// older version) comes back unchanged.
//
// The built-in list of remote-configuration addresses is kept scrambled the
// same way with its own 18-character key. Both keys and the list are build
// values ("XOR_KEY", "OSS_URL_KEY", "BUILTIN_OSS_URLS" as JSON text of a list).

#include "common/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

/// Base64 of the address XORed with XOR_KEY; the empty text stays empty.
/// Throws MissingBuildValue when the key is not set.
QString obfuscateUrl(const QString& address);
std::optional<QString> obfuscateUrlOrNull(const std::optional<QString>& address);

/// The address behind an obfuscated text. A value that is not text gives the
/// empty text; a text that does not decode comes back unchanged. Throws
/// MissingBuildValue for a base64 text while the key is not set, so that no
/// garbage is read (and saved back) in place of an address.
QString deobfuscateUrl(const Json& value);
QString deobfuscateUrl(const QString& value);
/// Null stays null.
std::optional<QString> deobfuscateUrlOrNull(const Json& value);

/// Unscrambles a text made with the built-in list's key ("OSS_URL_KEY").
/// Throws std::invalid_argument on bad base64 or bad UTF-8, MissingBuildValue
/// without the key.
QString xorBase64Deobfuscate(const QString& text);

/// The distinct usable addresses of the built-in list, in list order: empty,
/// placeholder, undecodable entries and entries without scheme or host are
/// left out. Never fails.
QStringList deobfuscateOssUrls();

/// XORs byte i with key byte i modulo the key's length (an empty key leaves
/// the bytes alone). Its own inverse.
QByteArray xorWithKey(const QByteArray& bytes, const QByteArray& key);

/// JSON form of an obfuscated address field.
struct ObfuscatedUrlCodec {
    static Json write(const QString& address) { return Json(obfuscateUrl(address)); }
    static QString read(const Json& value) { return deobfuscateUrl(value); }
};

} // namespace kestivo
