#include "common/security/stored_key.h"

#include "common/async/flow_await.h"
#include "common/async/time_box.h"
#include "common/log/common_print.h"
#include "common/security/aes_cipher.h"
#include "common/security/secure_storage.h"
#include "common/storage/app_home.h"
#include "common/storage/atomic_file.h"
#include "common/storage/key_value_store.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

namespace {

void logLine(const QString& line)
{
    commonPrint().log(line);
}

enum class StoreState {
    holds, ///< the store answered with a key of the right length
    empty, ///< the store answered: no key
    unavailable, ///< this session has no store at all
    failed, ///< the store failed to answer, or holds something unusable
};

struct StoreRead {
    std::optional<QByteArray> key;
    StoreState state = StoreState::empty;
};

/// A store that does not answer within the limit (a keyring waiting on an
/// unlock prompt nobody sees) fails the whole load with TimeoutException:
/// no key is made, since one made now could not be had by the next run, and
/// a later load asks again.
QCoro::Task<StoreRead> readStore(const StoredKeySpec& spec)
{
    SecureStoreRead answer;
    try {
        auto reading = SecureStorage::instance().read(spec.secureStoreName);
        answer = co_await withTimeout(std::move(reading), spec.storeLimit);
    } catch (const TimeoutException&) {
        logLine(spec.logTag
                + QStringLiteral(" secure store did not answer within %1 ms: no key this time")
                      .arg(spec.storeLimit.count()));
        throw;
    } catch (const std::exception&) {
        co_return StoreRead { std::nullopt, StoreState::failed };
    }
    switch (answer.status) {
    case SecureStoreAnswer::Status::unavailable:
        co_return StoreRead { std::nullopt, StoreState::unavailable };
    case SecureStoreAnswer::Status::failed:
        co_return StoreRead { std::nullopt, StoreState::failed };
    case SecureStoreAnswer::Status::ok:
        break;
    }
    if (!answer.value || answer.value->isEmpty())
        co_return StoreRead {};
    const auto decoded
        = QByteArray::fromBase64Encoding(answer.value->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.size() == spec.length)
        co_return StoreRead { *decoded, StoreState::holds };
    co_return StoreRead { std::nullopt, StoreState::failed };
}

QCoro::Task<bool> writeStore(const StoredKeySpec& spec, const QByteArray& key)
{
    try {
        // A write that does not answer counts as failed; should it land later,
        // the store holds the same key as the file.
        auto writing = SecureStorage::instance().write(spec.secureStoreName, QString::fromLatin1(key.toBase64()));
        const SecureStoreAnswer answer = co_await withTimeout(std::move(writing), spec.storeLimit);
        co_return answer.ok();
    } catch (const std::exception&) {
        co_return false;
    }
}

struct FileRead {
    std::optional<QByteArray> key;
    /// A file is there, whether or not it gave a key.
    bool present = false;
    /// It was read and can never give a key.
    bool damaged = false;
    /// It is not ours alone, and its key is not taken.
    bool refused = false;
};

/// A key file holds a few dozen bytes; anything much longer is not one.
constexpr qint64 kMaxKeyFileBytes = 4096;

/// Why a key file is refused: one that is not a regular file of this user
/// is not this user's secret. One of ours that others may read or write is
/// made owner-only and used: refusing it would seal everything this run
/// writes with a key for this run only, and the values it replaced would be
/// lost once the file is owner-only again.
std::optional<QString> refusal(const QFile& file, const StoredKeySpec& spec)
{
    struct stat info { };
    if (::fstat(file.handle(), &info) != 0)
        return QStringLiteral("cannot be examined");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a regular file");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
            return QStringLiteral("is open to other users and cannot be made owner-only (chmod 600)");
        logLine(spec.logTag
                + QStringLiteral(" key file was open to other users: made owner-only (%1)").arg(spec.filePath));
    }
    return std::nullopt;
}

QCoro::Task<FileRead> readFile(const StoredKeySpec& spec)
{
    removeStaleTemporaryFiles(spec.filePath);
    QFile file(spec.filePath);
    // a link that points nowhere holds no key: the file may take its place
    if (!QFileInfo::exists(spec.filePath))
        co_return FileRead {};
    if (!file.open(QIODevice::ReadOnly))
        co_return FileRead { std::nullopt, true };
    if (const auto reason = refusal(file, spec)) {
        logLine(spec.logTag + QStringLiteral(" key file %1: its key is not used (%2)").arg(*reason, spec.filePath));
        co_return FileRead { std::nullopt, true, false, true };
    }
    const QByteArray read = file.read(kMaxKeyFileBytes + 1);
    if (read.size() > kMaxKeyFileBytes)
        co_return FileRead { std::nullopt, true, true };
    const QByteArray text = read.trimmed();
    try {
        auto key = co_await spec.keyFromFile(text);
        if (key && key->size() == spec.length)
            co_return FileRead { std::move(key), true };
        co_return FileRead { std::nullopt, true, true };
    } catch (const std::exception&) { }
    co_return FileRead { std::nullopt, true };
}

/// Moves a damaged key file aside so that a lasting key can take its place,
/// keeping its bytes for a look later. What is left: none when it went.
FileRead setAsideDamaged(const StoredKeySpec& spec, FileRead file)
{
    try {
        const QString target = KeyValueStore::setAsideCorrupt(spec.filePath);
        logLine(spec.logTag + QStringLiteral(" key file damaged: kept aside as %1").arg(QFileInfo(target).fileName()));
        return FileRead {};
    } catch (const std::exception&) {
        logLine(spec.logTag + QStringLiteral(" key file damaged and cannot be moved aside: it is kept"));
        return file;
    }
}

enum class FileWrite { written, alreadyThere, failed };

/// Never replaces a key file: another process starting at the same time may
/// have made one first, and its key is then the one to use.
QCoro::Task<FileWrite> writeFile(const StoredKeySpec& spec, const QByteArray& key)
{
    try {
        const QByteArray text = co_await spec.fileTextFor(key);
        if (!ensurePrivateDir(QFileInfo(spec.filePath).absolutePath()))
            co_return FileWrite::failed;
        co_return createFileAtomically(spec.filePath, text, 0600) ? FileWrite::written : FileWrite::alreadyThere;
    } catch (const std::exception&) {
        co_return FileWrite::failed;
    }
}

/// Held while a key is looked for and, if need be, made, so that of two
/// processes starting at once the second finds the first one's key instead of
/// making another. A lock that cannot be had (no directory, a holder that
/// hangs) is waited for a minute at most; the load then goes on without it.
class CreationLock {
public:
    CreationLock() = default;
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;
    ~CreationLock()
    {
        if (fd >= 0)
            ::close(fd); // releases the lock
    }
    int fd = -1;
};

QCoro::Task<std::unique_ptr<CreationLock>> lockCreation(const StoredKeySpec& spec)
{
    auto lock = std::make_unique<CreationLock>();
    const QString path = spec.filePath + QStringLiteral(".lock");
    if (!ensurePrivateDir(QFileInfo(path).absolutePath()))
        co_return lock;
    lock->fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock->fd < 0)
        co_return lock;
    constexpr std::chrono::milliseconds kStep { 20 };
    for (std::chrono::milliseconds waited { 0 }; waited < std::chrono::minutes(1); waited += kStep) {
        if (::flock(lock->fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR))
            co_return lock;
        co_await sleepFor(kStep);
    }
    logLine(spec.logTag + QStringLiteral(" key lock still held elsewhere: going on without it"));
    co_return lock;
}

QCoro::Task<LoadedKey> loadOrCreateLocked(const StoredKeySpec& spec);

} // namespace

QCoro::Task<LoadedKey> loadStoredKey(StoredKeySpec spec)
{
    const auto lock = co_await lockCreation(spec);
    co_return co_await loadOrCreateLocked(spec);
}

QCoro::Task<QByteArray> loadOrCreateStoredKey(StoredKeySpec spec)
{
    const LoadedKey loaded = co_await loadStoredKey(std::move(spec));
    co_return loaded.bytes;
}

namespace {

/// The key file is the copy of record: the secure store may be there in one
/// run and gone in the next (a session without a bus, a keyring that does not
/// start), and a key that only it held would leave everything written under
/// that key unreadable then. A key file is never replaced (another start may
/// have made it first); one that is missing (or was damaged and moved
/// aside) is written again from the store.
QCoro::Task<> keepFileCopy(const StoredKeySpec& spec, const QByteArray& key, bool filePresent)
{
    if (filePresent)
        co_return;
    const FileWrite written = co_await writeFile(spec, key);
    if (written == FileWrite::written)
        logLine(spec.logTag + QStringLiteral(" key file written again from the secure store"));
}

/// The whole look-up, under the creation lock.
QCoro::Task<LoadedKey> loadOrCreateLocked(const StoredKeySpec& spec)
{
    const StoreRead stored = co_await readStore(spec);
    FileRead file = co_await readFile(spec);
    // A damaged file goes where a lasting key follows; while the store failed
    // to answer, this run's key is a temporary one and the file may wait.
    if (file.damaged && stored.state != StoreState::failed)
        file = setAsideDamaged(spec, file);
    if (stored.key) {
        logLine(spec.logTag + QStringLiteral(" key source: secure store"));
        co_await keepFileCopy(spec, *stored.key, file.present);
        co_return LoadedKey { *stored.key, true };
    }
    const bool storeUsable = stored.state != StoreState::unavailable;

    if (file.key) {
        bool copied = false;
        if (storeUsable)
            copied = co_await writeStore(spec, *file.key);
        logLine(spec.logTag
                + (copied ? QStringLiteral(" key source: key file, copied into the secure store")
                          : QStringLiteral(" key source: key file")));
        co_return LoadedKey { *file.key, true };
    }

    const QByteArray key = secureRandomBytes(spec.length);
    if (stored.state == StoreState::failed) {
        logLine(spec.logTag + QStringLiteral(" Keychain 读失败,本次用临时密钥且不写回,避免覆盖旧密钥"));
        co_return LoadedKey { key, false };
    }
    // A refused file holds the key of earlier data, back once the file is
    // owner-only again: a new key in the store would then take its place.
    if (file.refused) {
        logLine(spec.logTag + QStringLiteral(" key file refused: a key for this run only, the file is kept"));
        co_return LoadedKey { key, false };
    }
    // A key file that is there but unreadable may hold the key of earlier
    // data and is never replaced.
    if (file.present) {
        bool storedInStore = false;
        if (storeUsable)
            storedInStore = co_await writeStore(spec, key);
        logLine(spec.logTag
                + (storedInStore
                       ? QStringLiteral(" key file unreadable: a new key in the secure store, the file is kept")
                       : QStringLiteral(" key file unreadable: a key for this run only, the file is kept")));
        co_return LoadedKey { key, storedInStore };
    }
    const FileWrite written = co_await writeFile(spec, key);
    switch (written) {
    case FileWrite::written: {
        bool storedInStore = false;
        if (storeUsable)
            storedInStore = co_await writeStore(spec, key);
        logLine(spec.logTag
                + (storedInStore ? QStringLiteral(" key source: new key in the secure store and the key file")
                                 : QStringLiteral(" key source: new key in the key file")));
        co_return LoadedKey { key, true };
    }
    case FileWrite::alreadyThere: {
        const FileRead made = co_await readFile(spec);
        if (made.key) {
            logLine(spec.logTag + QStringLiteral(" key source: key file made by another start"));
            co_return LoadedKey { *made.key, true };
        }
        logLine(spec.logTag + QStringLiteral(" key file unreadable: a key for this run only, the file is kept"));
        co_return LoadedKey { key, false };
    }
    case FileWrite::failed:
        break;
    }
    logLine(spec.logTag + QStringLiteral(" key file cannot be written: a key for this run only"));
    co_return LoadedKey { key, false };
}

} // namespace

QCoro::Task<QByteArray> KeyCache::get(std::function<QCoro::Task<QByteArray>()> load)
{
    if (m_key)
        co_return QByteArray(*m_key); // a copy: the task would move from an lvalue
    if (m_pending) {
        auto pending = m_pending;
        co_return co_await pending->future();
    }
    auto pending = Completer<QByteArray>::create();
    m_pending = pending;
    try {
        const QByteArray key = co_await load();
        if (m_pending == pending) {
            m_key = key;
            m_pending.reset();
        }
        pending->complete(key);
        co_return key;
    } catch (...) {
        if (m_pending == pending)
            m_pending.reset();
        pending->completeError(std::current_exception());
        throw;
    }
}

void KeyCache::reset()
{
    m_key.reset();
    m_pending.reset();
}

} // namespace kestivo
