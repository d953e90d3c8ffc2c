/*
 * Carries the account layer's preferences to the key-value store and turns a failing call into a
 * failed Result. Reads go through guarded and run in place; writes go through guardedWrite, which
 * awaits the store's task. In both, a null store raises inside the try, so it takes the same path
 * as a read or write that fails.
 */
#include "account/storage/shared_prefs_storage.h"

namespace kestivo::account {

namespace {

/// Runs one store operation; any failure of the store becomes a
/// BoardStorageException with the given message, operation and key.
template <typename T, typename Fn>
Result<T> guarded(const std::shared_ptr<KeyValueStore>& store, Fn&& fn, const QString& message,
                  const QString& operation, const QString& key)
{
    try {
        if (!store)
            throw std::runtime_error("the preferences store is not open");
        return Result<T>::success(fn(*store));
    } catch (const std::exception&) {
        // The caught text is dropped, so a caller sees only message, operation and key: getBool on
        // a null store gives 读取布尔值失败, "read" and the key asked for.
        return Result<T>::failure(BoardStorageException(message, operation, key));
    }
}

/// The same for a write: the store writes its file off the UI thread and the
/// task ends once the file holds the change.
template <typename Fn>
QCoro::Task<Result<bool>> guardedWrite(std::shared_ptr<KeyValueStore> store, Fn write, QString message,
                                       QString operation, QString key)
{
    try {
        if (!store)
            throw std::runtime_error("the preferences store is not open");
        // The callable is a by-value parameter kept in this coroutine's frame, so the key and
        // value it captured stay alive until the store's task ends.
        const bool written = co_await write(*store);
        // A false from the store is still a success that holds false; callers have to look at the
        // value as well as at the failure state.
        co_return Result<bool>::success(written);
    } catch (const std::exception&) {
        co_return Result<bool>::failure(BoardStorageException(message, operation, key));
    }
}

const QString kRead = QStringLiteral("read");
const QString kWrite = QStringLiteral("write");

} // namespace

SharedPrefsStorage::SharedPrefsStorage(std::shared_ptr<KeyValueStore> store)
    : m_store(std::move(store))
{ }

QCoro::Task<Result<std::optional<QString>>> SharedPrefsStorage::getString(QString key)
{
    // Capturing by reference is enough here, because guarded calls the lambda before it returns.
    // An empty optional from the store is passed on as a success.
    co_return guarded<std::optional<QString>>(
        m_store, [&](KeyValueStore& s) { return s.getString(key); }, QStringLiteral("读取字符串失败"), kRead, key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::setString(QString key, QString value)
{
    // Captured by value, unlike in the reads, because the write can still be running after a
    // suspension.
    auto write = [key, value](KeyValueStore& s) { return s.writeString(key, value); };
    co_return co_await guardedWrite(m_store, write, QStringLiteral("保存字符串失败"), kWrite, key);
}

QCoro::Task<Result<std::optional<qint64>>> SharedPrefsStorage::getInt(QString key)
{
    co_return guarded<std::optional<qint64>>(
        m_store, [&](KeyValueStore& s) { return s.getInt(key); }, QStringLiteral("读取整数失败"), kRead, key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::setInt(QString key, qint64 value)
{
    auto write = [key, value](KeyValueStore& s) { return s.writeInt(key, value); };
    co_return co_await guardedWrite(m_store, write, QStringLiteral("保存整数失败"), kWrite, key);
}

QCoro::Task<Result<std::optional<bool>>> SharedPrefsStorage::getBool(QString key)
{
    co_return guarded<std::optional<bool>>(
        m_store, [&](KeyValueStore& s) { return s.getBool(key); }, QStringLiteral("读取布尔值失败"), kRead, key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::setBool(QString key, bool value)
{
    auto write = [key, value](KeyValueStore& s) { return s.writeBool(key, value); };
    co_return co_await guardedWrite(m_store, write, QStringLiteral("保存布尔值失败"), kWrite, key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::remove(QString key)
{
    auto write = [key](KeyValueStore& s) { return s.writeRemoval(key); };
    co_return co_await guardedWrite(m_store, write, QStringLiteral("删除键失败"), QStringLiteral("delete"), key);
}

} // namespace kestivo::account
