#pragma once

#include "account/storage/storage_interface.h"
#include "common/storage/key_value_store.h"

#include <memory>

namespace kestivo::account {

/// The account storage over the application's key-value store.
class SharedPrefsStorage : public StorageInterface {
public:
    /// A null store (one that failed to open) fails every operation.
    explicit SharedPrefsStorage(std::shared_ptr<KeyValueStore> store);

    QCoro::Task<Result<std::optional<QString>>> getString(QString key) override;
    QCoro::Task<Result<bool>> setString(QString key, QString value) override;
    QCoro::Task<Result<std::optional<qint64>>> getInt(QString key) override;
    QCoro::Task<Result<bool>> setInt(QString key, qint64 value) override;
    QCoro::Task<Result<std::optional<bool>>> getBool(QString key) override;
    QCoro::Task<Result<bool>> setBool(QString key, bool value) override;
    QCoro::Task<Result<bool>> remove(QString key) override;

private:
    std::shared_ptr<KeyValueStore> m_store;
};

} // namespace kestivo::account
