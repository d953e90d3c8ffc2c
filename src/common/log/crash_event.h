#pragma once

// One event for the crash-reporting service, and the process-wide scope that
// every event carries; their wire form (an envelope with the event and the
// log attachment).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace kestivo {

using CrashTags = QList<std::pair<QString, QString>>;

/// Sets key to value, replacing an earlier value of the same key in place.
void setCrashTag(CrashTags& tags, const QString& key, const QString& value);

struct CrashEvent {
    struct Exception {
        QString type;
        QString value;
        QString stackTrace;
    };

    QString level = QStringLiteral("error");
    /// A label the program chose itself (an issue type): never private, so it
    /// starts the sent message as it is while the message is scrubbed.
    std::optional<QString> messageLabel;
    std::optional<QString> message;
    QList<Exception> exceptions;
    QStringList fingerprint;
    CrashTags tags;
    std::optional<QByteArray> logAttachment;
};

struct CrashScope {
    std::optional<QString> release;
    std::optional<QString> distribution;
    CrashTags tags;
    std::optional<QString> userId;
};

/// The ingest address and public key of a DSN "https://<key>@<host>/<project>".
struct CrashDsn {
    QString text;
    QString publicKey;
    QUrl envelopeUrl;

    /// None (with the reason) for a malformed DSN, or one that would send
    /// events in clear text to another machine (http is for loopback only).
    static std::optional<CrashDsn> parse(const QString& text, QString* error = nullptr);
};

/// The envelope: its header, the event and, when present, the log attachment
/// "zuvi.log" (text/plain).
QByteArray crashEnvelope(const CrashDsn& dsn, const CrashScope& scope, const CrashEvent& event, const QDateTime& now);

} // namespace kestivo
