#pragma once

// What the unlock check's probes ask of their HTTP client, and the pure
// rules its redirect walk follows: which hops it may take, which headers
// go out on each, and under which domain an answer's cookie is filed.

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestivo {

/// Request or response headers; names compared by the caller as it needs.
using UnlockHeaders = QMap<QString, QString>;

struct UnlockResponse {
    /// The last hop's status.
    int statusCode = 0;
    /// The last hop's body as UTF-8 (malformed bytes become U+FFFD), cut a
    /// little past 4 MiB.
    QString body;
    /// The last hop's headers under lower-case names.
    UnlockHeaders headers;
    /// The address that answered last.
    QUrl finalUri;
};

class UnlockHttp {
public:
    virtual ~UnlockHttp() = default;
    /// Fails (throws) when the request never got an answer.
    virtual QCoro::Task<UnlockResponse> get(QString url, UnlockHeaders headers = {}, bool followRedirects = true) = 0;
    /// Redirects are followed; a 303 goes on as a GET without the body.
    virtual QCoro::Task<UnlockResponse> post(QString url, QString body, QString contentType, UnlockHeaders headers = {})
        = 0;
    /// Ends every request in flight with an error; nothing is asked after.
    virtual void close() = 0;
};

/// A hop may go to http or https only, and never from https down to http.
bool redirectAllowed(const QUrl& from, const QUrl& to);
/// The caller's headers for a hop to `current`; off the host first asked,
/// without "authorization" and "cookie" (back on it, with them again).
UnlockHeaders headersForHop(const QUrl& requested, const QUrl& current, const UnlockHeaders& headers);
/// The jar key of a cookie set by `host` with that Domain attribute: the
/// host itself without one, the domain when it holds the host and has at
/// least two labels, else none (the cookie is dropped).
std::optional<QString> cookieDomainFor(const QString& host, const QString& domainAttribute);

} // namespace kestivo
