#pragma once

// The session token's storage in the running application: the desktop's
// secret store through the account layer's secure storage, and the shared
// preferences as the legacy source that is read once and then removed.

#include "boardsdk/token_storage.h"

namespace kestivo::boardsdk {

class AppTokenStorage final : public TokenStorage {
public:
    QCoro::Task<SecureStoreRead> readSecure(const QString& key) override;
    QCoro::Task<SecureStoreAnswer> writeSecure(const QString& key, const QString& value) override;
    QCoro::Task<SecureStoreAnswer> removeSecure(const QString& key) override;
    /// Throws when the preferences are not open.
    std::optional<QString> readPreference(const QString& key) override;
    void removePreference(const QString& key) override;
};

} // namespace kestivo::boardsdk
