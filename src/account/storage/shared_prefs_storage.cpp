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
        return Result<T>::failure(BoardStorageException(message, operation, key));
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
    co_return guarded<std::optional<QString>>(
        m_store, [&](KeyValueStore& s) { return s.getString(key); }, QStringLiteral("读取字符串失败"), kRead, key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::setString(QString key, QString value)
{
    co_return guarded<bool>(
        m_store, [&](KeyValueStore& s) { return s.setString(key, value); }, QStringLiteral("保存字符串失败"), kWrite,
        key);
}

QCoro::Task<Result<std::optional<qint64>>> SharedPrefsStorage::getInt(QString key)
{
    co_return guarded<std::optional<qint64>>(
        m_store, [&](KeyValueStore& s) { return s.getInt(key); }, QStringLiteral("读取整数失败"), kRead, key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::setInt(QString key, qint64 value)
{
    co_return guarded<bool>(
        m_store, [&](KeyValueStore& s) { return s.setInt(key, value); }, QStringLiteral("保存整数失败"), kWrite, key);
}

QCoro::Task<Result<std::optional<bool>>> SharedPrefsStorage::getBool(QString key)
{
    co_return guarded<std::optional<bool>>(
        m_store, [&](KeyValueStore& s) { return s.getBool(key); }, QStringLiteral("读取布尔值失败"), kRead, key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::setBool(QString key, bool value)
{
    co_return guarded<bool>(
        m_store, [&](KeyValueStore& s) { return s.setBool(key, value); }, QStringLiteral("保存布尔值失败"), kWrite,
        key);
}

QCoro::Task<Result<bool>> SharedPrefsStorage::remove(QString key)
{
    co_return guarded<bool>(
        m_store, [&](KeyValueStore& s) { return s.remove(key); }, QStringLiteral("删除键失败"),
        QStringLiteral("delete"), key);
}

} // namespace kestivo::account
