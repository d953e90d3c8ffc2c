#include "common/security/aes_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace kestivo::account {

namespace {

constexpr int kTagLength = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("cipher context unavailable");
    return ctx;
}

const EVP_CIPHER* gcmFor(const QByteArray& key)
{
    if (key.size() == 16)
        return EVP_aes_128_gcm();
    if (key.size() == 32)
        return EVP_aes_256_gcm();
    throw std::invalid_argument("AES-GCM key must be 16 or 32 bytes");
}

const auto* u8(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}
auto* u8(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}

} // namespace

QByteArray secureRandomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    if (n > 0 && RAND_bytes(u8(out), n) != 1)
        throw std::runtime_error("secure random source failed");
    return out;
}

QByteArray aesGcmEncrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain)
{
    auto ctx = newContext();
    const EVP_CIPHER* cipher = gcmFor(key);
    QByteArray out(plain.size() + kTagLength, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) != 1)
        throw std::runtime_error("AES-GCM set-up failed");
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), u8(out), &len, u8(plain), int(plain.size())) != 1)
            throw std::runtime_error("AES-GCM encryption failed");
        total = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1)
        throw std::runtime_error("AES-GCM encryption failed");
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, u8(out) + total) != 1)
        throw std::runtime_error("AES-GCM tag failed");
    out.resize(total + kTagLength);
    return out;
}

std::optional<QByteArray> aesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& cipherWithTag)
{
    if (cipherWithTag.size() < kTagLength)
        return std::nullopt;
    auto ctx = newContext();
    const EVP_CIPHER* cipher = gcmFor(key);
    const int cipherLength = int(cipherWithTag.size()) - kTagLength;
    QByteArray tag = cipherWithTag.right(kTagLength);
    QByteArray out(cipherLength, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) != 1)
        return std::nullopt;
    if (cipherLength > 0) {
        if (EVP_DecryptUpdate(ctx.get(), u8(out), &len, u8(cipherWithTag), cipherLength) != 1)
            return std::nullopt;
        total = len;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, u8(tag)) != 1)
        return std::nullopt;
    if (EVP_DecryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1)
        return std::nullopt;
    out.resize(total + len);
    return out;
}

std::optional<QByteArray> aesCbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    if (key.size() != 16 || iv.size() != 16 || cipher.isEmpty() || cipher.size() % 16 != 0)
        return std::nullopt;
    auto ctx = newContext();
    QByteArray out(cipher.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, u8(key), u8(iv)) != 1
        || EVP_DecryptUpdate(ctx.get(), u8(out), &len, u8(cipher), int(cipher.size())) != 1)
        return std::nullopt;
    total = len;
    if (EVP_DecryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1)
        return std::nullopt;
    out.resize(total + len);
    return out;
}

} // namespace kestivo::account
