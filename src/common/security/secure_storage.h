#pragma once

// Secrets of the user (the panel token, a remembered password, the keys of
// the at-rest encryption) live in the desktop's secret store. Code above this
// layer never talks to the store directly; tests install their own backend.

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

/// What one question to the secret store came to. A session without a store
/// is an ordinary state of a desktop (no session bus, no Secret Service), so
/// it is an answer, not an exception.
struct SecureStoreAnswer {
    enum class Status {
        ok,
        /// There is no secret store to ask in this session: a lasting state
        /// of the desktop, unlike a store that failed to answer this time.
        unavailable,
        /// The store failed to answer.
        failed,
    };
    Status status = Status::ok;
    /// Why it did not answer (the backend's words, never the value).
    QString error;

    bool ok() const { return status == Status::ok; }
    static SecureStoreAnswer unavailableBecause(QString why) { return { Status::unavailable, std::move(why) }; }
    static SecureStoreAnswer failedBecause(QString why) { return { Status::failed, std::move(why) }; }
};

/// A read's answer: the value, none when the key is absent (or the read did
/// not succeed).
struct SecureStoreRead : SecureStoreAnswer {
    std::optional<QString> value;

    SecureStoreRead() = default;
    SecureStoreRead(std::optional<QString> found)
        : value(std::move(found))
    { }
    SecureStoreRead(SecureStoreAnswer failure)
        : SecureStoreAnswer(std::move(failure))
    { }
};

class SecureStorage {
public:
    virtual ~SecureStorage() = default;

    /// The value, or none when the key is absent.
    virtual QCoro::Task<SecureStoreRead> read(QString key) = 0;
    /// Never stores the value anywhere else.
    virtual QCoro::Task<SecureStoreAnswer> write(QString key, QString value) = 0;
    /// Removing an absent key succeeds.
    virtual QCoro::Task<SecureStoreAnswer> remove(QString key) = 0;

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

    QCoro::Task<SecureStoreRead> read(QString key) override;
    QCoro::Task<SecureStoreAnswer> write(QString key, QString value) override;
    QCoro::Task<SecureStoreAnswer> remove(QString key) override;

private:
    QString m_service;
};

} // namespace kestivo
