#pragma once

// The session token: cached for this run, kept in secure storage across runs,
// never written to the plain preferences.

#include "boardsdk/token_storage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kestivo::boardsdk {

enum class AuthState { authenticated, unauthenticated };

class TokenManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = QStringLiteral("xboard_token");

    /// The process-wide storage; installed by the application (tests: their own).
    static void setStorage(std::shared_ptr<TokenStorage> storage);
    static std::shared_ptr<TokenStorage> storage();

    AuthState state() const { return m_state; }

    /// Starts the first read of the stored token without waiting for it.
    void startInitialRead();
    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> clearToken();
    static QCoro::Task<> deletePersistedToken();
    /// Closes the state broadcast.
    void dispose();

    /// The legacy "obf:" form of a token with the build's mask (tests and migration).
    static std::optional<QString> unmaskLegacy(const QString& stored);
    static std::optional<QString> maskLegacy(const QString& token);
    /// The stored token: the secret store's, else a plain copy an older
    /// version left in the preferences, which moves into the secret store.
    static QCoro::Task<std::optional<QString>> readStoredToken();

Q_SIGNALS:
    void stateChanged(kestivo::boardsdk::AuthState state);

private:
    static QCoro::Task<> storeToken(const QString& token);
    QCoro::Task<> initialRead();
    void setState(AuthState state);

    AuthState m_state = AuthState::unauthenticated;
    std::optional<QString> m_cached;
    bool m_disposed = false;
};

} // namespace kestivo::boardsdk
