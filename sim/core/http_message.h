#pragma once

#include "json_text.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <optional>

namespace kestivo::zuvicore {

/// One request to the controller.
struct HttpRequest {
    QByteArray method;
    QByteArray target;
    /// Path segments, each percent-decoded on its own, so an encoded slash
    /// stays inside its segment.
    QStringList segments;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;
    bool http10 = false;

    QByteArray header(const QByteArray& lowerName) const;
    bool keepAlive() const;
    bool wantsWebSocket() const;
};

/// The long-lived streams of the controller.
enum class StreamKind { none, traffic, memory, logs, connections };

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    StreamKind stream = StreamKind::none;
    int streamLevel = 0; // lowest log level a log stream passes on

    static HttpResponse json(int status, const Json& body);
    static HttpResponse noContent()
    {
        HttpResponse response;
        response.status = 204;
        return response;
    }
    static HttpResponse message(int status, const QString& text);
    static HttpResponse text(int status, const QString& text);

    QByteArray serialize(bool keepAlive) const;
    /// Head of a stream response whose body runs until the connection closes.
    static QByteArray streamHead();
};

QByteArray reasonPhrase(int status);

/// Incremental parser of HTTP/1.1 requests with limits on the header block
/// and the body; a malformed request yields an error status instead of a
/// request.
class HttpRequestParser {
public:
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 16 * 1024 * 1024;

    /// headComplete comes once per request, as soon as its head is read and
    /// before any of its body is, so that a caller can refuse it unread.
    enum class State { needMore, headComplete, complete, failed };

    /// Consumes bytes from the buffer as far as one request goes.
    State feed(QByteArray& buffer);
    /// The request being read; its head is whole after headComplete.
    const HttpRequest& pending() const { return request_; }
    bool hasHead() const { return headParsed_; }
    HttpRequest take();
    int errorStatus() const { return errorStatus_; }
    QString errorText() const { return errorText_; }

private:
    State fail(int status, const QString& text);
    bool parseHead(const QByteArray& head);
    State readBody(QByteArray& buffer);

    HttpRequest request_;
    bool headParsed_ = false;
    bool chunked_ = false;
    qsizetype contentLength_ = 0;
    int errorStatus_ = 400;
    QString errorText_;
};

} // namespace kestivo::zuvicore
