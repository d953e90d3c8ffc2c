/*
 * Names the kind of a failed panel request, picks its error text and answers two questions: did it
 * surely stay undelivered, and did the TLS handshake fail over the certificate. The answers come
 * from the underlying error, the first also from the message, and not from the kind, so those
 * members must be filled in before asking. False means no proof was found, not that the opposite
 * holds.
 */
#include "boardsdk/transport_error.h"

namespace kestivo::boardsdk {

QString transportErrorKindName(TransportErrorKind kind)
{
    switch (kind) {
    case TransportErrorKind::connectTimeout:
        return QStringLiteral("connectTimeout");
    case TransportErrorKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case TransportErrorKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case TransportErrorKind::certificateFailure:
        return QStringLiteral("certificateFailure");
    case TransportErrorKind::errorStatus:
        return QStringLiteral("errorStatus");
    case TransportErrorKind::cancelled:
        return QStringLiteral("cancelled");
    case TransportErrorKind::connectionError:
        return QStringLiteral("connectionError");
    case TransportErrorKind::other:
        break;
    }
    return QStringLiteral("other");
}

TransportError::TransportError(TransportErrorKind kind, PanelRequest request, QString message)
    : kind(kind)
    , request(std::move(request))
    , message(std::move(message))
{ }

std::optional<QString> TransportError::errorObjectText() const
{
    // A set errorText wins even when it is an empty string; an empty underlying text counts as
    // none.
    if (errorText)
        return errorText;
    if (underlying && !underlying->text.isEmpty())
        return underlying->text;
    return std::nullopt;
}

bool definitelyNotDelivered(const TransportError& error)
{
    if (error.underlying) {
        if (error.underlying->tlsHandshake)
            return true;
        switch (error.underlying->code) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            return true;
        default:
            break;
        }
    }
    // Codes outside the list above, or a missing underlying error, leave only the wording to go
    // by. Lowercased because the markers are lowercase and contains is case sensitive: "Connection
    // refused" matches this way.
    const QString text = ((error.underlying ? error.underlying->text : QString()) + u' ' + error.message).toLower();
    static const QStringList markers { "failed host lookup", "connection refused", "network is unreachable",
                                       "no route to host", "no address associated with hostname" };
    for (const auto& marker : markers) {
        if (text.contains(marker))
            return true;
    }
    return false;
}

bool isCertHandshakeError(const TransportError& error)
{
    // The rejected flag and the texts count only for a failed handshake, so a certificate phrase
    // in some other error does not match.
    if (!error.underlying || !error.underlying->tlsHandshake)
        return false;
    if (error.underlying->certificateRejected)
        return true;
    static const QStringList markers { "CERTIFICATE_VERIFY_FAILED", "unable to get local issuer certificate",
                                       "self signed certificate", "certificate has expired", "hostname mismatch" };
    for (const auto& marker : markers) {
        if (error.underlying->text.contains(marker, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace kestivo::boardsdk
