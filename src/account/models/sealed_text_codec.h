#pragma once

// Credentials inside a cached record (the subscription address, which carries
// the access token, and the token itself) are written encrypted with this
// user's protection key, never readable. Reading also takes what earlier
// versions wrote: the obfuscated form, or plain text, which reads back
// unchanged.

#include "common/json.h"

#include <QString>

#include <optional>

namespace kestivo::account {

/// The sealed text of a credential; the empty text stays empty. Throws
/// std::runtime_error while the protection key is not loaded, so that a
/// credential is never written in a readable form.
QString sealCredential(const QString& plain);
/// The credential behind a stored text. A value that is not text, or sealed
/// text this run's key does not open, gives the empty text.
QString openCredential(const Json& stored);

struct SealedTextCodec {
    static Json write(const QString& value) { return Json(sealCredential(value)); }
    static QString read(const Json& value) { return openCredential(value); }
};

/// The same for an optional credential: none is written as null, and a
/// stored value that is not text reads as none.
struct SealedOptionalTextCodec {
    static Json write(const std::optional<QString>& value)
    {
        return value ? Json(sealCredential(*value)) : Json(nullptr);
    }
    static std::optional<QString> read(const Json& value)
    {
        if (!value.is_string())
            return std::nullopt;
        return openCredential(value);
    }
};

} // namespace kestivo::account
