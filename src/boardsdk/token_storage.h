#pragma once

// Where the session token is kept across runs: the platform's secure storage
// and, only as a legacy source that is read and then removed, the key-value
// preferences. The application installs the real implementation.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestivo::boardsdk {

class TokenStorage {
public:
    virtual ~TokenStorage() = default;
    /// The stored value or nothing; throws when the storage cannot be read.
    virtual QCoro::Task<std::optional<QString>> readSecure(const QString& key) = 0;
    /// Throws when the value could not be written.
    virtual QCoro::Task<> writeSecure(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<> removeSecure(const QString& key) = 0;
    /// Throws when the preferences cannot be read.
    virtual std::optional<QString> readPreference(const QString& key) = 0;
    virtual void removePreference(const QString& key) = 0;
};

} // namespace kestivo::boardsdk
