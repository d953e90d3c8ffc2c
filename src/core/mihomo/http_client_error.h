#pragma once

// The errors of the control channel's HTTP client, one kind per way a request
// can fail, so that callers can tell a refused connection from a slow core.

#include "core/mihomo/http_wire.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

namespace kestivo {

enum class HttpErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown,
};

/// The kind's own name, e.g. "connectionError".
QString httpErrorKindName(HttpErrorKind kind);

struct HttpErrorDetails {
    /// The error below, e.g. a CorePipeError or WireProtocolException.
    std::exception_ptr underlying;
    /// Its text (the socket's error string for TCP).
    QString underlyingText;
    /// For badResponse: the status (0 without a response), body and headers.
    int statusCode = 0;
    QByteArray responseBody;
    WireHeaders responseHeaders;
};

class HttpClientError : public std::runtime_error {
public:
    using Details = HttpErrorDetails;

    HttpClientError(HttpErrorKind kind, const QString& message, Details details = {});

    HttpErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const Details& details() const { return m_details; }
    int statusCode() const { return m_details.statusCode; }

    /// A connection error wrapping another failure; its text is the reason.
    static HttpClientError connectionError(std::exception_ptr underlying);
    static HttpClientError receiveTimeout(qint64 timeoutMs);
    static HttpClientError cancelled();
    /// A receive time-out: the whole call took longer than its deadline.
    static HttpClientError deadlineExceeded(qint64 deadlineMs);
    /// A badResponse: the reply body is longer than the request takes.
    static HttpClientError replyTooLarge(qint64 limit, int status);

private:
    HttpErrorKind m_kind;
    QString m_message;
    Details m_details;
};

/// The text of any error: the message of ours and of standard exceptions.
QString coreErrorText(const std::exception_ptr& error);

} // namespace kestivo
