#pragma once

// How the panel HTTP client reports a failed request: the kind, the request,
// the response when one arrived, the underlying error and a message.

#include "boardsdk/panel_request.h"

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>

namespace kestivo::boardsdk {

enum class TransportErrorKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    certificateFailure,
    errorStatus,
    cancelled,
    connectionError,
    other,
};

QString transportErrorKindName(TransportErrorKind kind);

/// What went wrong below HTTP.
struct UnderlyingError {
    QString text;
    QNetworkReply::NetworkError code = QNetworkReply::NoError;
    /// The TLS handshake failed.
    bool tlsHandshake = false;
    /// ...because the server certificate failed verification.
    bool certificateRejected = false;
    bool socketError = false;
    bool httpProtocolError = false;
};

class TransportError : public std::exception {
public:
    TransportError(TransportErrorKind kind, PanelRequest request, QString message = {});

    TransportErrorKind kind;
    PanelRequest request;
    std::optional<PanelResponse> response;
    std::optional<UnderlyingError> underlying;
    /// The text of an error object that replaced the underlying one (error extraction).
    std::optional<QString> errorText;
    QString message;

    const char* what() const noexcept override { return "panel transport error"; }
    /// The underlying error's text form, if any.
    std::optional<QString> errorObjectText() const;
};

/// The request never reached the server: TLS handshake failures and errors
/// that happen before any byte could be delivered.
bool definitelyNotDelivered(const TransportError& error);
/// A TLS handshake that failed over the server certificate.
bool isCertHandshakeError(const TransportError& error);

} // namespace kestivo::boardsdk
