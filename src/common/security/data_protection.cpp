/*
 * Encrypts and opens byte and text values under one key held by the shared instance. The awaitable
 * forms load the key and then call the synchronous ones, which need it loaded already. The text
 * forms are the byte forms in base64 behind a prefix. Values that are malformed or fail to decrypt
 * come back as none, while a missing key is an exception.
 */
#include "common/security/data_protection.h"

#include "common/log/common_print.h"
#include "common/security/aes_cipher.h"
#include "common/storage/app_home.h"

#include <QDir>

#include <stdexcept>

namespace kestivo {

namespace {
const QByteArray kMarker = QByteArrayLiteral("KDP\x01");
const QString kTextPrefix = QStringLiteral("kdp1:");
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kKeyLength = 32;

// The flag is written only once the key has loaded, so a load that throws leaves it unchanged. The
// pointer must stay valid across the await.
QCoro::Task<QByteArray> loadKey(bool* lasting)
{
    StoredKeySpec spec;
    spec.secureStoreName = QStringLiteral("kestivo_data_protection_key_v1");
    spec.length = kKeyLength;
    spec.logTag = QStringLiteral("[data_protection]");
    spec.filePath = DataProtection::keyFilePath();
    // The key file holds base64. Aborting on errors turns damaged text into none instead of a key
    // decoded from its readable parts.
    spec.keyFromFile = [](QByteArray text) -> QCoro::Task<std::optional<QByteArray>> {
        const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        co_return decoded ? std::optional(*decoded) : std::nullopt;
    };
    spec.fileTextFor = [](QByteArray key) -> QCoro::Task<QByteArray> { co_return key.toBase64(); };
    const LoadedKey loaded = co_await loadStoredKey(std::move(spec));
    *lasting = loaded.lasting;
    co_return loaded.bytes;
}
} // namespace

DataProtection& DataProtection::instance()
{
    static DataProtection protection;
    return protection;
}

QString DataProtection::keyFilePath()
{
    return QDir(appHomeDir()).filePath(QStringLiteral("keys/data_protection.key"));
}

QCoro::Task<> DataProtection::load()
{
    co_await m_key.get([this] { return loadKey(&m_lasting); });
}

QCoro::Task<bool> DataProtection::loadLogged()
{
    try {
        co_await load();
        co_return true;
    } catch (const std::exception& error) {
        commonPrint().log(
            QStringLiteral("[data_protection] key not loaded this time: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}

const QByteArray& DataProtection::key() const
{
    if (!m_key.cached())
        throw std::logic_error("data protection key not loaded");
    return *m_key.cached();
}

bool DataProtection::isProtected(const QByteArray& data)
{
    return data.startsWith(kMarker);
}

QByteArray DataProtection::protect(const QByteArray& plain) const
{
    // Each call draws a new nonce, because GCM loses its protection when a nonce repeats under the
    // same key. Protecting the same text twice therefore gives different bytes.
    const QByteArray nonce = secureRandomBytes(kNonceLength);
    return kMarker + nonce + aesGcmEncrypt(key(), nonce, plain);
}

std::optional<QByteArray> DataProtection::unprotect(const QByteArray& data) const
{
    // Fetched before the data is looked at, so a call before load() throws even for data without
    // the marker.
    const QByteArray& k = key();
    // The shortest valid value is 4 + 12 + 16 = 32 bytes, which holds an empty text. The nonce is
    // then bytes 4 to 15, and ciphertext with tag starts at 16.
    if (!isProtected(data) || data.size() < kMarker.size() + kNonceLength + kTagLength)
        return std::nullopt;
    return aesGcmDecrypt(k, data.mid(kMarker.size(), kNonceLength), data.mid(kMarker.size() + kNonceLength));
}

// The argument is taken by value so that the coroutine owns it while the load is suspended.
QCoro::Task<QByteArray> DataProtection::protectAsync(QByteArray plain)
{
    co_await load();
    co_return protect(plain);
}

QCoro::Task<std::optional<QByteArray>> DataProtection::unprotectAsync(QByteArray data)
{
    co_await load();
    co_return unprotect(data);
}

bool DataProtection::isProtectedText(const QString& text)
{
    return text.startsWith(kTextPrefix);
}

QString DataProtection::protectTextNow(const QString& plain) const
{
    return kTextPrefix + QString::fromLatin1(protect(plain.toUtf8()).toBase64());
}

std::optional<QString> DataProtection::unprotectTextNow(const QString& text) const
{
    // Text without the prefix or with bad base64 gives none before the key is needed, so it does
    // not throw even before load().
    if (!isProtectedText(text))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.mid(kTextPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto plain = unprotect(decoded.decoded);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

QCoro::Task<QString> DataProtection::protectText(QString plain)
{
    co_await load();
    co_return protectTextNow(plain);
}

QCoro::Task<std::optional<QString>> DataProtection::unprotectText(QString text)
{
    co_await load();
    co_return unprotectTextNow(text);
}

} // namespace kestivo
