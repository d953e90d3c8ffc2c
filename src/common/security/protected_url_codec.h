#pragma once

// JSON form of stored subscription addresses and other stored secrets. The address carries the
// account's subscription token, so it is written protected per user (the
// "kdp1:" text of DataProtection). Reading also takes the obfuscated and the
// plain forms that earlier versions wrote.
//
// The codec is synchronous: start-up loads the protection key before the
// configuration is read. A protected value that does not open (the key is not
// loaded, or it is another one) reads as none, logged: its text is never
// taken for the value. Until the key is loaded a new address is written in
// the obfuscated form.

#include "common/json.h"

#include <QString>

namespace kestivo {

QString writeProtectedUrl(const QString& address);
QString readProtectedUrl(const Json& value);

struct ProtectedUrlCodec {
    static Json write(const QString& address) { return Json(writeProtectedUrl(address)); }
    static QString read(const Json& value) { return readProtectedUrl(value); }
};

/// A stored secret that is not an address (the backup password) in the same
/// protected form. Older versions kept it in the clear, so a stored text
/// without the protected mark reads as it is: never decoded as an obfuscated
/// text, which a password may happen to look like. It is never written in
/// the clear: before the key is loaded it is left out (written empty), and
/// the next save once the key is there writes it protected.
QString writeProtectedSecret(const QString& secret);
QString readProtectedSecret(const Json& value);

struct ProtectedSecretCodec {
    static Json write(const QString& secret) { return Json(writeProtectedSecret(secret)); }
    static QString read(const Json& value) { return readProtectedSecret(value); }
};

} // namespace kestivo
