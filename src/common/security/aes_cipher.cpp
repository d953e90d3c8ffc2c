/*
 * Wraps OpenSSL's EVP calls for AES-GCM in both directions and for AES-CBC decryption. One-shot
 * GCM decryption runs through the same streaming decryptor as input in pieces: construct it, pass
 * the pieces to update() in order, then call finish() once with the tag. Encryption throws when a
 * cipher call fails, while decryption answers false or none. Each context sits in a smart pointer,
 * so early returns and exceptions free it too.
 */
#include "common/security/aes_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestivo {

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

// The key's length alone picks the cipher. Any other length throws, also from the decryptor's
// constructor, so it does not show up as a failed decryption.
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
// The non-const data() detaches a shared array first, so writing through this pointer does not
// change other copies.
auto* u8(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}

} // namespace

QByteArray secureRandomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // The buffer starts uninitialised, so any result but 1 must throw rather than hand its
    // contents out as random.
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
    // The order matters: the cipher first, then the nonce length, and only then key and nonce,
    // because the nonce is read with the length set before.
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
    // The tag exists only after the final call. For 100 bytes of plain text total is 100 here, the
    // tag fills bytes 100 to 115 and the result is 116 bytes long; empty plain text gives the tag
    // alone.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, u8(out) + total) != 1)
        throw std::runtime_error("AES-GCM tag failed");
    out.resize(total + kTagLength);
    return out;
}

AesGcmDecryptor::AesGcmDecryptor(const QByteArray& key, QByteArrayView nonce)
    : m_ctx(newContext().release(), &EVP_CIPHER_CTX_free)
{
    const EVP_CIPHER* cipher = gcmFor(key);
    // A failed set-up does not throw but stays in m_ok, which makes update() and finish() answer
    // false.
    m_ok = EVP_DecryptInit_ex(m_ctx.get(), cipher, nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
        && EVP_DecryptInit_ex(m_ctx.get(), nullptr, nullptr, u8(key),
                              reinterpret_cast<const unsigned char*>(nonce.data()))
            == 1;
}

AesGcmDecryptor::~AesGcmDecryptor() = default;

bool AesGcmDecryptor::update(char* data, qsizetype length)
{
    auto* text = reinterpret_cast<unsigned char*>(data);
    // GCM decrypts as a stream: each piece in place, no second buffer.
    constexpr qsizetype kPiece = 1 << 20;
    // EVP takes lengths as int, so large buffers go through in steps of 1 MiB: 2.5 MiB takes
    // three, the last of 0.5 MiB. After a failure m_ok stays false, and later calls do no work.
    for (qsizetype done = 0; m_ok && done < length; done += kPiece) {
        const int piece = int(std::min(kPiece, length - done));
        int len = 0;
        m_ok = EVP_DecryptUpdate(m_ctx.get(), text + done, &len, text + done, piece) == 1 && len == piece;
    }
    return m_ok;
}

bool AesGcmDecryptor::finish(const char* tag)
{
    if (!m_ok)
        return false;
    // Cleared before the check, so finish() can succeed only once and a later update() with data
    // is refused.
    m_ok = false;
    unsigned char expected[kTagLength];
    std::memcpy(expected, tag, kTagLength);
    if (EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, expected) != 1)
        return false;
    // GCM has nothing left to give at the end; the call checks the tag.
    unsigned char rest[kTagLength];
    int len = 0;
    return EVP_DecryptFinal_ex(m_ctx.get(), rest, &len) == 1;
}

bool aesGcmDecryptInPlace(const QByteArray& key, QByteArrayView nonce, char* data, qsizetype length, const char* tag)
{
    AesGcmDecryptor decryptor(key, nonce);
    return decryptor.update(data, length) && decryptor.finish(tag);
}

std::optional<QByteArray> aesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& cipherWithTag)
{
    // Anything shorter would make the cipher length negative. Exactly 16 bytes is valid input: a
    // tag over an empty text.
    if (cipherWithTag.size() < kTagLength)
        return std::nullopt;
    const qsizetype cipherLength = cipherWithTag.size() - kTagLength;
    QByteArray out = cipherWithTag.left(cipherLength);
    if (!aesGcmDecryptInPlace(key, nonce, out.data(), cipherLength, cipherWithTag.constData() + cipherLength))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> aesCbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher)
{
    if (key.size() != 16 || iv.size() != 16 || cipher.isEmpty() || cipher.size() % 16 != 0)
        return std::nullopt;
    auto ctx = newContext();
    // One spare block, as OpenSSL asks for room beyond the input length when decrypting with
    // padding.
    QByteArray out(cipher.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, u8(key), u8(iv)) != 1
        || EVP_DecryptUpdate(ctx.get(), u8(out), &len, u8(cipher), int(cipher.size())) != 1)
        return std::nullopt;
    total = len;
    // The update holds back the last block until its padding is checked here. With 32 bytes of
    // input it gives 16, and this call adds 0 to 15 more.
    if (EVP_DecryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1)
        return std::nullopt;
    out.resize(total + len);
    return out;
}

} // namespace kestivo
