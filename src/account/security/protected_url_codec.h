#pragma once

// JSON form of stored subscription addresses. The address carries the
// account's subscription token, so it is written protected per user (the
// "kdp1:" text of DataProtection). Reading also takes the obfuscated and the
// plain forms that earlier versions wrote.
//
// The codec is synchronous: start-up loads the protection key before the
// configuration is read. Until then, a protected value reads back as the
// stored text and is written back unchanged, so nothing is lost, and a new
// address is written in the obfuscated form.

#include "common/json.h"

#include <QString>

namespace kestivo {

QString writeProtectedUrl(const QString& address);
QString readProtectedUrl(const Json& value);

struct ProtectedUrlCodec {
    static Json write(const QString& address) { return Json(writeProtectedUrl(address)); }
    static QString read(const Json& value) { return readProtectedUrl(value); }
};

} // namespace kestivo
