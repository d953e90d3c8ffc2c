#pragma once

// The format of profile bodies encrypted at rest: the magic "ZUVI", a version
// byte, then for version 2 (the one written) a 12-byte nonce and the
// AES-128-GCM ciphertext with its 16-byte tag; version 1 (read only) has a
// 16-byte IV and AES-128-CBC ciphertext with PKCS#7 padding. Anything not
// starting with the magic is a plain body.

#include <QByteArray>

#include <optional>

namespace kestivo {

class ProfileCrypto {
public:
    static bool isEncrypted(const QByteArray& bytes);
    /// Throws std::invalid_argument unless the key is 16 bytes.
    static QByteArray encrypt(const QByteArray& plain, const QByteArray& key);
    /// None when the bytes are not encrypted, too short, of another version
    /// or do not decrypt. Throws std::invalid_argument for a key that is not
    /// 16 bytes, when the bytes carry the magic.
    static std::optional<QByteArray> tryDecrypt(const QByteArray& bytes, const QByteArray& key);
    /// The same in the bytes' own buffer, so a large body never exists twice:
    /// true once they hold the plain body; false (and the bytes no body) for
    /// what tryDecrypt answers none.
    static bool decryptInPlace(QByteArray& bytes, const QByteArray& key);
};

} // namespace kestivo
