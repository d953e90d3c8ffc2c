#pragma once

// The AES modes the at-rest formats use, over OpenSSL. Decryption answers
// none for anything that does not decrypt (wrong key, damaged data, bad
// padding, tag mismatch); it never throws for the data's sake.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

namespace kestivo {

/// n bytes from the operating system's secure random source.
QByteArray secureRandomBytes(int n);

/// AES-GCM with a 12-byte nonce, 128-bit tag appended to the ciphertext and
/// no associated data; a 16-byte key selects AES-128, 32 bytes AES-256.
QByteArray aesGcmEncrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain);
std::optional<QByteArray> aesGcmDecrypt(const QByteArray& key, const QByteArray& nonce,
                                        const QByteArray& cipherWithTag);
/// The same in the ciphertext's own buffer: the `length` bytes at `data`
/// become the plain text, checked against the 16-byte tag at `tag` (outside
/// them). False unless the tag checks out; the bytes are then no text.
bool aesGcmDecryptInPlace(const QByteArray& key, QByteArrayView nonce, char* data, qsizetype length, const char* tag);

/// AES-GCM decryption (as aesGcmDecrypt) of a ciphertext that arrives in
/// pieces, each decrypted in its own buffer. What it gives is no text until
/// finish() has checked the tag.
class AesGcmDecryptor {
public:
    AesGcmDecryptor(const QByteArray& key, QByteArrayView nonce);
    ~AesGcmDecryptor();
    AesGcmDecryptor(const AesGcmDecryptor&) = delete;
    AesGcmDecryptor& operator=(const AesGcmDecryptor&) = delete;

    /// The next `length` bytes of ciphertext at `data` become plain text.
    bool update(char* data, qsizetype length);
    /// Whether the whole ciphertext checks out against the 16-byte tag.
    bool finish(const char* tag);

private:
    std::unique_ptr<evp_cipher_ctx_st, void (*)(evp_cipher_ctx_st*)> m_ctx;
    bool m_ok = false;
};

/// AES-128-CBC with PKCS#7 padding.
std::optional<QByteArray> aesCbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& cipher);

} // namespace kestivo
