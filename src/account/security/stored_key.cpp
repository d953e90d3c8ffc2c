/*
 * Provides a key of fixed length that outlives the process. The secure store is asked first, then
 * the key file, and only when neither has a key is a random one made. Whether the store was empty
 * or failed to answer decides if that new key may be saved. KeyCache keeps a loaded key in memory
 * and lets callers that arrive during a load share it.
 */
#include "account/security/stored_key.h"

#include "account/security/aes_cipher.h"
#include "account/security/secure_storage.h"
#include "common/log/common_print.h"
#include "common/log/log_sanitizer.h"
#include "common/storage/app_home.h"
#include "common/storage/atomic_file.h"

#include <QFile>
#include <QFileInfo>

namespace kestivo::account {

namespace {

void logLine(const QString& line)
{
    qInfo().noquote() << scrubForLog(line);
}

// No key with failed unset means the store answered and holds nothing; failed set means an entry
// may exist but could not be used.
struct StoreRead {
    std::optional<QByteArray> key;
    bool failed = false;
};

QCoro::Task<StoreRead> readStore(const StoredKeySpec& spec)
{
    try {
        const auto value = co_await SecureStorage::instance().read(spec.secureStoreName);
        if (!value || value->isEmpty())
            co_return StoreRead {};
        // Strict decoding matters: a lenient decoder would skip bad characters and could return a
        // different key. Undecodable text or a wrong length falls through to the failed result,
        // which stops a fresh key from being saved.
        const auto decoded = QByteArray::fromBase64Encoding(value->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == spec.length)
            co_return StoreRead { *decoded, false };
    } catch (const std::exception&) { }
    co_return StoreRead { std::nullopt, true };
}

QCoro::Task<bool> writeStore(const StoredKeySpec& spec, const QByteArray& key)
{
    try {
        co_await SecureStorage::instance().write(spec.secureStoreName, QString::fromLatin1(key.toBase64()));
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// An absent, unreadable or wrongly sized file all give no key, and the caller moves on.
QCoro::Task<std::optional<QByteArray>> readFile(const StoredKeySpec& spec)
{
    QFile file(spec.filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    const QByteArray text = file.readAll().trimmed();
    try {
        auto key = co_await spec.keyFromFile(text);
        if (key && key->size() == spec.length)
            co_return key;
    } catch (const std::exception&) { }
    co_return std::nullopt;
}

QCoro::Task<> writeFile(const StoredKeySpec& spec, const QByteArray& key)
{
    try {
        const QByteArray text = co_await spec.fileTextFor(key);
        if (!ensurePrivateDir(QFileInfo(spec.filePath).absolutePath()))
            co_return;
        writeFileAtomically(spec.filePath, text, 0600);
    } catch (const std::exception&) {
        logLine(spec.logTag + QStringLiteral(" 密钥文件写入失败"));
    }
}

} // namespace

QCoro::Task<QByteArray> loadOrCreateStoredKey(StoredKeySpec spec)
{
    const StoreRead stored = co_await readStore(spec);
    if (stored.key)
        co_return *stored.key;

    const auto fileKey = co_await readFile(spec);
    if (fileKey) {
        // The file goes only after the store has accepted the key; until then it may be the only
        // copy.
        if (co_await writeStore(spec, *fileKey))
            QFile::remove(spec.filePath);
        co_return *fileKey;
    }

    const QByteArray key = secureRandomBytes(spec.length);
    if (stored.failed) {
        logLine(spec.logTag + QStringLiteral(" Keychain 读失败,本次用临时密钥且不写回,避免覆盖旧密钥"));
        co_return key;
    }
    // The file is written only when the store refuses the key. The next start then finds it there
    // and tries to move it into the store again.
    if (!co_await writeStore(spec, key))
        co_await writeFile(spec, key);
    co_return key;
}

QCoro::Task<QByteArray> KeyCache::get(std::function<QCoro::Task<QByteArray>()> load)
{
    if (m_key)
        co_return QByteArray(*m_key); // a copy: the task would move from an lvalue
    if (m_pending) {
        auto pending = m_pending;
        co_return co_await pending->future();
    }
    auto pending = Completer<QByteArray>::create();
    // Set before the load is awaited, so that a call arriving meanwhile joins it instead of
    // starting another.
    m_pending = pending;
    try {
        const QByteArray key = co_await load();
        // If reset() ran during the load, m_pending no longer matches: the key still goes to those
        // waiting but is not cached.
        if (m_pending == pending) {
            m_key = key;
            m_pending.reset();
        }
        pending->complete(key);
        co_return key;
    } catch (...) {
        if (m_pending == pending)
            m_pending.reset();
        // Waiters receive the same exception, and as nothing was cached the next call loads again.
        pending->completeError(std::current_exception());
        throw;
    }
}

void KeyCache::reset()
{
    m_key.reset();
    m_pending.reset();
}

} // namespace kestivo::account
