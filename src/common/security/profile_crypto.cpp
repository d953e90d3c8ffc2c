/*
 * Wraps plain bytes in a versioned envelope and opens it again. decryptInPlace does the work for
 * both versions, and tryDecrypt runs it on a copy that detaches on the first change, so the
 * caller's bytes stay as they were.
 */
#include "common/security/profile_crypto.h"

#include "common/security/aes_cipher.h"

#include <QString>

#include <stdexcept>

namespace kestivo {

namespace {
const QByteArray kMagic = QByteArrayLiteral("ZUVI");
constexpr int kKeyLength = 16;

void checkKey(const QByteArray& key)
{
    if (key.size() != kKeyLength)
        throw std::invalid_argument(QStringLiteral("profile key 必须 16 字节，实际 %1").arg(key.size()).toStdString());
}
} // namespace

bool ProfileCrypto::isEncrypted(const QByteArray& bytes)
{
    return bytes.startsWith(kMagic);
}

QByteArray ProfileCrypto::encrypt(const QByteArray& plain, const QByteArray& key)
{
    checkKey(key);
    const QByteArray nonce = secureRandomBytes(12);
    return kMagic + char(2) + nonce + aesGcmEncrypt(key, nonce, plain);
}

std::optional<QByteArray> ProfileCrypto::tryDecrypt(const QByteArray& bytes, const QByteArray& key)
{
    QByteArray plain = bytes;
    if (!decryptInPlace(plain, key))
        return std::nullopt;
    return plain;
}

bool ProfileCrypto::decryptInPlace(QByteArray& bytes, const QByteArray& key)
{
    if (!isEncrypted(bytes))
        return false;
    // Checked after the magic, so a plain body gives false even with a key of the wrong length.
    checkKey(key);
    if (bytes.size() <= 4)
        return false;
    switch (bytes.at(4)) {
    case 1: {
        // 5 bytes of header, 16 of IV and at least one 16-byte block, as PKCS#7 pads even an empty
        // body.
        if (bytes.size() < 37)
            return false;
        auto plain = aesCbcDecrypt(key, bytes.mid(5, 16), bytes.mid(21));
        if (!plain)
            return false;
        bytes = std::move(*plain);
        return true;
    }
    case 2: {
        if (bytes.size() < 33)
            return false;
        const qsizetype length = bytes.size() - 33;
        char* data = bytes.data();
        if (!aesGcmDecryptInPlace(key, QByteArrayView(data + 5, 12), data + 17, length, data + 17 + length)) {
            // What did not check out is no text of ours: nothing of it stays.
            bytes.fill('\0');
            return false;
        }
        // The tag goes first, while offsets still count from the header: 43 bytes give length 10,
        // are cut to 27, and lose 17 in front.
        bytes.truncate(17 + length);
        bytes.remove(0, 17);
        return true;
    }
    default:
        return false;
    }
}

} // namespace kestivo
