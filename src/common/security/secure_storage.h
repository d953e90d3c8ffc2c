#pragma once

// Secrets of the user (the panel token, a remembered password, the keys of
// the at-rest encryption) live in the desktop's secret store. Code above this
// layer never talks to the store directly; tests install their own backend.

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace kestivo::account {

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// There is no secret store to ask in this session (no session bus, or no
/// Secret Service on it): a lasting state of the desktop, unlike a store
/// that failed to answer this time.
class SecureStoreUnavailable : public SecureStoreError {
public:
    using SecureStoreError::SecureStoreError;
};

class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    /// The value, or none when the key is absent. Throws
    /// SecureStoreUnavailable when the session has no store, SecureStoreError
    /// when the store failed to answer.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    /// Throws SecureStoreError; never stores the value anywhere else.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    /// Removing an absent key succeeds. Throws SecureStoreError.
    virtual QCoro::Task<> remove(QString key) = 0;

    /// The process-wide store: the desktop's secret store unless a test
    /// installed another.
    static SecureStorage& instance();
    static void setInstance(std::shared_ptr<SecureStorage> storage);
};

/// The Secret Service (GNOME Keyring, KWallet) through QtKeychain, with the
/// library's plain-text fallback switched off. A failure is told apart as
/// "unavailable" when the session bus is missing or neither runs nor can
/// start a Secret Service.
class KeychainSecureStorage : public SecureStorage {
public:
    explicit KeychainSecureStorage(QString service = QStringLiteral("Kestivo"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace kestivo::account
