#pragma once

// The texts by which failures of this client are recognised (the error
// humaniser): what Qt's network classes, the JSON and YAML readers and the
// panel transport print, by role. Qt's texts come from errorString() of
// QAbstractSocket and QNetworkReply and from QSslError.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kestivo::failure_markers {

/// Whether the text holds any of the markers.
inline bool containsAny(const QString& text, const QStringList& markers)
{
    for (const QString& marker : markers)
        if (text.contains(marker))
            return true;
    return false;
}

/// A socket that could not connect or went away (timeouts are separate).
inline const QStringList kSocketErrors = {
    QStringLiteral("Connection refused"),
    QStringLiteral("Connection reset"),
    QStringLiteral("Connection closed"),
    QStringLiteral("Remote host closed"),
    QStringLiteral("remote host closed the connection"),
    QStringLiteral("Network unreachable"),
    QStringLiteral("Network is unreachable"),
    QStringLiteral("Host unreachable"),
    QStringLiteral("Temporary network failure"),
    QStringLiteral("Network access is disabled"),
    QStringLiteral("Network session error"),
    QStringLiteral("Proxy connection refused"),
    QStringLiteral("Proxy connection closed"),
    QStringLiteral("Proxy server not found"),
};
/// The peer went away after the connection stood.
inline const QStringList kClosedErrors = {
    QStringLiteral("Connection closed"),
    QStringLiteral("Remote host closed"),
    QStringLiteral("remote host closed the connection"),
};
/// Qt's "Host <name> not found": the name did not resolve.
inline bool isHostNotFound(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("\\bHost \\S+ not found\\b"));
    return re.match(text).hasMatch();
}
inline const QStringList kHandshakeErrors = { QStringLiteral("SSL handshake failed") };
/// Certificate verification failures (QSslError's texts).
inline const QStringList kTlsErrors = {
    QStringLiteral("certificate has expired"),
    QStringLiteral("certificate is not yet valid"),
    QStringLiteral("self signed certificate"),
    QStringLiteral("self-signed certificate"),
    QStringLiteral("host name did not match"),
    QStringLiteral("certificate is not trusted"),
    QStringLiteral("unable to get local issuer certificate"),
    QStringLiteral("certificate was revoked"),
};
/// An HTTP error status: "Error transferring <url> - server replied: <reason>".
inline const QStringList kHttpErrors = { QStringLiteral("server replied:") };
inline const QStringList kTimeoutErrors = {
    QStringLiteral("Socket operation timed out"),
    QStringLiteral("Operation timed out"),
};
/// Parse errors of the JSON and YAML readers.
inline const QStringList kFormatErrors
    = { QStringLiteral("[json.exception."), QStringLiteral("config asset is not YAML: ") };
/// The panel transport's kind name for a failed connection, as its messages carry it.
inline const QString kConnectionErrorKind = QStringLiteral("connectionError");

} // namespace kestivo::failure_markers
