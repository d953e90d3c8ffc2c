#pragma once

// Where the session token is kept across runs: the platform's secure storage
// and, only as a legacy source that is read and then removed, the key-value
// preferences. The application installs the real implementation.

#include "common/security/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestivo::boardsdk {

class TokenStorage {
public:
    virtual ~TokenStorage() = default;
    /// The stored value or nothing; a failed answer when the storage cannot
    /// be read (a desktop without a secret store is one).
    virtual QCoro::Task<SecureStoreRead> readSecure(const QString& key) = 0;
    /// A failed answer when the value could not be written.
    virtual QCoro::Task<SecureStoreAnswer> writeSecure(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<SecureStoreAnswer> removeSecure(const QString& key) = 0;
    /// Throws when the preferences cannot be read.
    virtual std::optional<QString> readPreference(const QString& key) = 0;
    virtual void removePreference(const QString& key) = 0;
};

} // namespace kestivo::boardsdk
