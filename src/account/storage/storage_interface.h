#pragma once

// Typed access to the account layer's preferences. Every operation answers a
// Result and never throws: a failure of the store becomes a
// BoardStorageException naming the operation and the key.

#include "account/models/result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo::account {

class StorageInterface {
public:
    virtual ~StorageInterface() = default;

    virtual QCoro::Task<Result<std::optional<QString>>> getString(QString key) = 0;
    virtual QCoro::Task<Result<bool>> setString(QString key, QString value) = 0;
    virtual QCoro::Task<Result<std::optional<qint64>>> getInt(QString key) = 0;
    virtual QCoro::Task<Result<bool>> setInt(QString key, qint64 value) = 0;
    virtual QCoro::Task<Result<std::optional<bool>>> getBool(QString key) = 0;
    virtual QCoro::Task<Result<bool>> setBool(QString key, bool value) = 0;
    virtual QCoro::Task<Result<bool>> remove(QString key) = 0;
};

} // namespace kestivo::account
