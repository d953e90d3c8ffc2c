#include "common/security/profile_crypto.h"

#include "common/security/aes_cipher.h"

#include <QString>

#include <stdexcept>

namespace kestivo::account {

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
    if (!isEncrypted(bytes))
        return std::nullopt;
    checkKey(key);
    if (bytes.size() <= 4)
        return std::nullopt;
    switch (bytes.at(4)) {
    case 1:
        if (bytes.size() < 37)
            return std::nullopt;
        return aesCbcDecrypt(key, bytes.mid(5, 16), bytes.mid(21));
    case 2:
        if (bytes.size() < 33)
            return std::nullopt;
        return aesGcmDecrypt(key, bytes.mid(5, 12), bytes.mid(17));
    default:
        return std::nullopt;
    }
}

} // namespace kestivo::account
