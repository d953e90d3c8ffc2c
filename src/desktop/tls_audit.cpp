/*
 * Reports certificates that a connection accepted although they are invalid, once per channel,
 * reason and kind of trust store. The hook from hookFor leads to invalidCertAccepted, which
 * classifies the certificate and filters repeats within this run through m_seen. A detached
 * reportOnce then checks a stored flag, which filters repeats across runs, and hands the issue to
 * the reporter. Failures on the way are logged and not passed to the connection.
 */
#include "desktop/tls_audit.h"

#include "common/async/detached_task.h"
#include "common/log/crash_reporter.h"
#include "common/log/ignored_failure.h"
#include "state/preferences.h"

namespace kestivo {

namespace {

/// Subject and issuer name the same entity: every attribute agrees.
bool sameName(const QSslCertificate& certificate)
{
    QList<QByteArray> attributes = certificate.subjectInfoAttributes();
    // Both lists are joined so that an attribute found on one side only also counts as a
    // difference: subject CN=a against issuer CN=a, O=b is not the same name.
    attributes += certificate.issuerInfoAttributes();
    if (attributes.isEmpty())
        return false;
    return std::all_of(attributes.cbegin(), attributes.cend(), [&certificate](const QByteArray& attribute) {
        return certificate.subjectInfo(attribute) == certificate.issuerInfo(attribute);
    });
}

} // namespace

TlsAudit::TlsAudit(Preferences& preferences, Reporter report, std::function<QDateTime()> now)
    : m_preferences(preferences)
    , m_report(report ? std::move(report)
                      : Reporter([](const QString& type, const QString& detail, const CrashTags& tags) {
                            CrashReporter::instance().reportIssue(type, detail, std::nullopt, tags);
                        }))
    , m_now(now ? std::move(now) : std::function<QDateTime()>(&QDateTime::currentDateTime))
{ }

// The first matching reason wins, so a self-signed certificate that expired yesterday is
// "expired". "self_signed" rests on equal names alone, no signature is checked, and the last
// answer covers whatever is left.
QString TlsAudit::classify(const QSslCertificate& certificate, const QDateTime& now)
{
    if (certificate.isNull() || !certificate.expiryDate().isValid() || !certificate.effectiveDate().isValid())
        return QStringLiteral("unreadable");
    if (now > certificate.expiryDate())
        return QStringLiteral("expired");
    if (now < certificate.effectiveDate())
        return QStringLiteral("not_yet_valid");
    if (sameName(certificate))
        return QStringLiteral("self_signed");
    return QStringLiteral("untrusted_or_mismatch");
}

std::optional<QString> TlsAudit::reportableReason(const QSslCertificate& certificate, bool emptyTrustStore) const
{
    const QString reason = classify(certificate, m_now());
    // With an empty trust store no issuer can be found, so this reason would fit any otherwise
    // good certificate and says nothing about this one.
    if (emptyTrustStore && reason == QLatin1String("untrusted_or_mismatch"))
        return std::nullopt;
    return reason;
}

// For channel "mail" and reason "expired" this gives "tls_audit_v1_mail_expired", or v2 with an
// empty trust store, so the two are counted apart. The text is the stored flag's name; changing it
// makes known cases report again.
QString TlsAudit::dedupKey(const QString& channel, const QString& reason, bool emptyTrustStore)
{
    return (emptyTrustStore ? QStringLiteral("tls_audit_v2_") : QStringLiteral("tls_audit_v1_")) + channel + u'_'
        + reason;
}

QString TlsAudit::reportDetail(const QString& channel, const QString& reason, bool emptyTrustStore)
{
    return channel + u'|' + reason + (emptyTrustStore ? QStringLiteral("|leaf") : QString());
}

void TlsAudit::invalidCertAccepted(const QString& channel, const QSslCertificate& certificate, bool emptyTrustStore)
{
    try {
        const auto reason = reportableReason(certificate, emptyTrustStore);
        if (!reason)
            return;
        const QString key = dedupKey(channel, *reason, emptyTrustStore);
        if (m_seen.contains(key))
            return;
        // Entered before the task starts, so another connection with the same problem does not
        // start a second report while the first still waits for the store.
        m_seen.insert(key);
        detachTask(reportOnce(key, channel, *reason, emptyTrustStore));
    } catch (...) {
        // Auditing never gets in the way of the connection.
        logIgnoredFailure(u"tls");
    }
}

// Takes its strings by value because the detached task can outlive the caller's arguments. If the
// flag cannot be read or written, nothing is reported, and m_seen prevents another try in this
// run.
QCoro::Task<> TlsAudit::reportOnce(QString key, QString channel, QString reason, bool emptyTrustStore)
{
    try {
        const bool reported = co_await m_preferences.getFlag(key);
        if (reported)
            co_return;
        // Written first: a report lost in transit is not repeated.
        co_await m_preferences.setFlag(key, true);
        const CrashTags tags { { QStringLiteral("tls_channel"), channel },
                               { QStringLiteral("tls_reason"), reason },
                               { QStringLiteral("tls_trust_store"),
                                 emptyTrustStore ? QStringLiteral("empty") : QStringLiteral("system") } };
        m_report(QStringLiteral("tls_invalid_cert_accepted"), reportDetail(channel, reason, emptyTrustStore), tags);
    } catch (...) {
        // Storage and reporting failures are not the connection's concern.
        logIgnoredFailure(u"tls");
    }
}

std::function<void(const QSslCertificate&)> TlsAudit::hookFor(const QString& channel, bool emptyTrustStore)
{
    // Holds a plain pointer to this audit, which must therefore outlive every hook it hands out.
    return [this, channel, emptyTrustStore](const QSslCertificate& certificate) {
        invalidCertAccepted(channel, certificate, emptyTrustStore);
    };
}

TlsAudit& tlsAudit()
{
    static TlsAudit instance(preferences());
    return instance;
}

} // namespace kestivo
