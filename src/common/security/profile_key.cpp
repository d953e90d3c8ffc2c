/*
 * Supplies the profile key through one shared cache. On a first get() the cache runs loadKey,
 * which clears the old preference and then gives loadOrCreateStoredKey the names, the length and
 * two converters: keyFromFile turns the key file's text into a key, and fileTextFor does the
 * reverse.
 */
#include "common/security/profile_key.h"

#include "common/security/aes_cipher.h"
#include "common/security/data_protection.h"
#include "common/security/legacy_mask.h"
#include "common/security/stored_key.h"
#include "common/security/url_obfuscation.h"
#include "common/storage/app_home.h"
#include "common/storage/key_value_store.h"

#include <QDir>

#include <stdexcept>

namespace kestivo {

namespace {

constexpr int kKeyLength = 16;

KeyCache& cache()
{
    static KeyCache keyCache;
    return keyCache;
}

/// An earlier version kept the key among the preferences; it must not stay there.
void scrubLegacyPreferenceKey()
{
    // Clearing is best effort: a preference store that throws must not keep the key from loading.
    try {
        const auto store = KeyValueStore::shared();
        const QString key = QStringLiteral("zuvi_profile_file_key_v2");
        if (store && store->containsKey(key))
            store->remove(key);
    } catch (const std::exception&) { }
}

QCoro::Task<std::optional<QByteArray>> keyFromFile(QByteArray text)
{
    // None means that the text yields no key, while a throw means that it cannot be opened in this
    // build or run though it may be intact. Keep the two apart.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        co_return std::nullopt;
    // The decoded length alone tells the forms apart: 16 bytes are a masked key, and any other
    // length goes to DataProtection.
    if (decoded.decoded.size() == kKeyLength) {
        // the older form: the key XORed with the built-in mask
        const auto mask = legacyMask(kProfileKeyFileMaskSetting);
        if (!mask)
            throw std::runtime_error("the mask of the older key file form is not configured");
        co_return xorWithKey(*decoded, *mask);
    }
    DataProtection& protection = DataProtection::instance();
    auto key = co_await protection.unprotectAsync(*decoded);
    // A protection key made for this run only opens no earlier file: the file
    // may well be whole.
    if (!key && !protection.keyIsLasting())
        throw std::runtime_error("the protection key of this run cannot open the key file");
    co_return key;
}

QCoro::Task<QByteArray> fileTextFor(QByteArray key)
{
    // The protected bytes are binary; base64 makes them the text that keyFromFile decodes.
    const QByteArray protectedKey = co_await DataProtection::instance().protectAsync(key);
    co_return protectedKey.toBase64();
}

QCoro::Task<QByteArray> loadKey()
{
    // Done before the load, so the old preference is cleared even when loading the key fails.
    scrubLegacyPreferenceKey();
    StoredKeySpec spec;
    spec.secureStoreName = QStringLiteral("zuvi_profile_file_key_v3");
    spec.length = kKeyLength;
    spec.logTag = QStringLiteral("[profile_key]");
    spec.filePath = ProfileKey::keyFilePath();
    spec.keyFromFile = &keyFromFile;
    spec.fileTextFor = &fileTextFor;
    co_return co_await loadOrCreateStoredKey(std::move(spec));
}

} // namespace

QCoro::Task<QByteArray> ProfileKey::get()
{
    co_return co_await cache().get(&loadKey);
}

QString ProfileKey::keyFilePath()
{
    return QDir(appHomeDir()).filePath(QStringLiteral(".zuvi_pfk"));
}

void ProfileKey::resetForTests()
{
    cache().reset();
}

} // namespace kestivo
