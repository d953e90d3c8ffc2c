#pragma once

// Records, once per installation, each kind of server certificate that
// failed verification but that a channel's own certificate decision let
// through: one issue report per channel, reason and kind of trust store.

#include "common/log/crash_event.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

class Preferences;

class TlsAudit {
public:
    /// Files an issue report (type, detail, tags).
    using Reporter = std::function<void(const QString& type, const QString& detail, const CrashTags& tags)>;

    /// Reports to the crash reporter and reads the local time unless given.
    explicit TlsAudit(Preferences& preferences, Reporter report = {}, std::function<QDateTime()> now = {});

    /// A certificate of `channel` ("api", "oss", "subscribe") failed
    /// verification and was accepted. Reports in the background; never throws.
    void invalidCertAccepted(const QString& channel, const QSslCertificate& certificate, bool emptyTrustStore = false);

    /// "expired", "not_yet_valid", "self_signed", "untrusted_or_mismatch" or
    /// "unreadable", against `now`.
    static QString classify(const QSslCertificate& certificate, const QDateTime& now);
    /// The classification, except that with an empty trust store every
    /// certificate fails, so "untrusted_or_mismatch" says nothing there.
    std::optional<QString> reportableReason(const QSslCertificate& certificate, bool emptyTrustStore) const;
    static QString dedupKey(const QString& channel, const QString& reason, bool emptyTrustStore);
    static QString reportDetail(const QString& channel, const QString& reason, bool emptyTrustStore);

    /// The handler a client's certificate hook calls.
    std::function<void(const QSslCertificate&)> hookFor(const QString& channel, bool emptyTrustStore = false);

private:
    QCoro::Task<> reportOnce(QString key, QString channel, QString reason, bool emptyTrustStore);

    Preferences& m_preferences;
    Reporter m_report;
    std::function<QDateTime()> m_now;
    QSet<QString> m_seen;
};

/// The process-wide audit over the application's preferences.
TlsAudit& tlsAudit();

} // namespace kestivo
