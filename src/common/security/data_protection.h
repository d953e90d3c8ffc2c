#pragma once

// Per-user protection of secrets that have to sit in a file or a preference
// (the fallback key file, a remembered password while the secure store is
// down, cached account records, stored subscription addresses): AES-256-GCM
// under a random key of this user, which itself lives in the secure store, or
// in an owner-only key file inside an owner-only directory while the store
// cannot be written.
//
// A protected value is the marker "KDP" and a version byte 1, a 12-byte
// nonce, the ciphertext and the 16-byte tag. The marker tells protected
// values apart from the older forms that readers still accept.

#include "common/security/stored_key.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

class DataProtection {
public:
    static DataProtection& instance();

    /// Loads this user's key (once; concurrent callers share the load).
    QCoro::Task<> load();
    /// load() for start-up, before stored values are read: false, logged,
    /// when the key cannot be had this time.
    QCoro::Task<bool> loadLogged();
    /// The key is loaded: the synchronous operations below may be used.
    bool isReady() const { return m_key.cached().has_value(); }
    /// The loaded key outlives this run: a value it cannot open never opens.
    /// False before load() and for a key made for this run only.
    bool keyIsLasting() const { return isReady() && m_lasting; }

    static bool isProtected(const QByteArray& data);

    /// Throws std::logic_error before load() has completed.
    QByteArray protect(const QByteArray& plain) const;
    /// None when the data carries no marker or does not decrypt with this
    /// user's key. Throws std::logic_error before load() has completed.
    std::optional<QByteArray> unprotect(const QByteArray& data) const;

    QCoro::Task<QByteArray> protectAsync(QByteArray plain);
    QCoro::Task<std::optional<QByteArray>> unprotectAsync(QByteArray data);

    /// Text form for preference values: "kdp1:" and base64 of the protected bytes.
    static bool isProtectedText(const QString& text);
    /// Synchronous forms; throw std::logic_error before load() has completed.
    QString protectTextNow(const QString& plain) const;
    std::optional<QString> unprotectTextNow(const QString& text) const;
    QCoro::Task<QString> protectText(QString plain);
    /// None when the text is not in the protected text form or does not decrypt.
    QCoro::Task<std::optional<QString>> unprotectText(QString text);

    /// Where the fallback key file goes.
    static QString keyFilePath();

    /// Forgets the loaded key, as a new process would.
    void resetForTests()
    {
        m_key.reset();
        m_lasting = false;
    }

private:
    DataProtection() = default;
    const QByteArray& key() const;

    KeyCache m_key;
    bool m_lasting = false;
};

} // namespace kestivo
