/*
 * Turns connection bytes into requests and responses back into bytes. The caller passes the same
 * buffer to feed() again and again: one call parses the head and reports headComplete, later calls
 * collect the body by length or by chunks until complete. Consumed bytes are removed, so what is
 * left in the buffer after complete belongs to the next request. take() must follow complete,
 * since it hands the request out and resets the parser for the next head. A failure does not reset
 * anything, so the caller has to stop feeding after it.
 */
#include "http_message.h"

#include <QUrl>

namespace kestivo::zuvicore {

// Names are compared byte for byte with the lower-cased stored ones, so a caller passing "Upgrade"
// finds nothing. The first of repeated headers wins, and a missing header looks the same as an
// empty one.
QByteArray HttpRequest::header(const QByteArray& lowerName) const
{
    for (const auto& [name, value] : headers)
        if (name == lowerName)
            return value;
    return {};
}

// The default depends on the version: HTTP/1.0 closes unless the client asks for keep-alive,
// HTTP/1.1 stays open unless it asks for close.
bool HttpRequest::keepAlive() const
{
    const QByteArray connection = header("connection").toLower();
    if (http10)
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

bool HttpRequest::wantsWebSocket() const
{
    // Connection may hold a list such as "keep-alive, Upgrade", hence the search inside it, while
    // Upgrade must match as a whole.
    return header("upgrade").toLower() == "websocket" && header("connection").toLower().contains("upgrade");
}

HttpResponse HttpResponse::json(int status, const Json& body)
{
    HttpResponse response;
    response.status = status;
    response.body = dump(body);
    return response;
}

HttpResponse HttpResponse::message(int status, const QString& text)
{
    return json(status, Json { { "message", toStd(text) } });
}

HttpResponse HttpResponse::text(int status, const QString& text)
{
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text.toUtf8();
    return response;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

QByteArray HttpResponse::serialize(bool keepAlive) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // A 204 response has no body by definition, so a body set by mistake is left out together with
    // the headers describing it.
    if (status != 204) {
        out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (status != 204)
        out += body;
    return out;
}

QByteArray HttpResponse::streamHead()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
}

HttpRequestParser::State HttpRequestParser::fail(int status, const QString& text)
{
    errorStatus_ = status;
    errorText_ = text;
    return State::failed;
}

bool HttpRequestParser::parseHead(const QByteArray& head)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Exactly three parts are required: "GET  /x HTTP/1.1" with two spaces splits into four and is
    // refused.
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/')
        || !(requestLine[2] == "HTTP/1.1" || requestLine[2] == "HTTP/1.0"))
        return false;
    for (const char c : requestLine[0])
        if (c < 'A' || c > 'Z')
            return false;
    request_.method = requestLine[0];
    request_.target = requestLine[1];
    request_.http10 = requestLine[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and one with an empty name (0). Later colons stay in
        // the value, so "Host: a:80" gives "host" and "a:80".
        if (colon <= 0)
            return false;
        request_.headers.append({ line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed() });
    }
    const qsizetype queryAt = request_.target.indexOf('?');
    const QByteArray path = queryAt < 0 ? request_.target : request_.target.left(queryAt);
    if (queryAt >= 0)
        request_.query = QUrlQuery(QString::fromUtf8(request_.target.mid(queryAt + 1)));
    // The path is split before it is decoded, so "/x/a%2Fb/" gives "x" and "a/b". Empty parts are
    // skipped, which makes doubled and trailing slashes meaningless.
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray& part : parts)
        if (!part.isEmpty())
            request_.segments << QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    return true;
}

HttpRequestParser::State HttpRequestParser::readBody(QByteArray& buffer)
{
    if (!chunked_) {
        // Without a Content-Length the expected size is 0, so such a request completes at once,
        // even on an empty buffer.
        if (buffer.size() < contentLength_)
            return State::needMore;
        request_.body = buffer.left(contentLength_);
        buffer.remove(0, contentLength_);
        return State::complete;
    }
    // Each round starts with a chunk size line at the front of the buffer. A chunk is removed only
    // when it is whole, so after needMore the next call can start over at the same line.
    while (true) {
        const qsizetype lineEnd = buffer.indexOf("\r\n");
        if (lineEnd < 0)
            return buffer.size() > 1024 ? fail(400, QStringLiteral("chunk size line too long")) : State::needMore;
        bool ok = false;
        // Extensions after a semicolon are ignored: "1a;x=y" is a chunk of 26 bytes.
        const qsizetype size = buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return fail(400, QStringLiteral("chunk size is not hexadecimal"));
        if (size == 0) {
            const qsizetype end = buffer.indexOf("\r\n\r\n", lineEnd);
            // Without trailers the blank line follows directly, and "0\r\n\r\n" is removed as five
            // bytes.
            if (buffer.mid(lineEnd, 4) == "\r\n\r\n") {
                buffer.remove(0, lineEnd + 4);
                return State::complete;
            }
            if (end < 0)
                return State::needMore;
            buffer.remove(0, end + 4); // trailers are read and dropped
            return State::complete;
        }
        if (request_.body.size() + size > maxBodyBytes)
            return fail(413, QStringLiteral("request body too large"));
        // Size line, its CRLF, data and closing CRLF must all be there: "5\r\nhello\r\n" has
        // lineEnd 1 and needs 1 + 2 + 5 + 2 = 10 bytes.
        if (buffer.size() < lineEnd + 2 + size + 2)
            return State::needMore;
        if (buffer.mid(lineEnd + 2 + size, 2) != "\r\n")
            return fail(400, QStringLiteral("chunk data not followed by CRLF"));
        request_.body += buffer.mid(lineEnd + 2, size);
        buffer.remove(0, lineEnd + 2 + size + 2);
    }
}

HttpRequestParser::State HttpRequestParser::feed(QByteArray& buffer)
{
    if (!headParsed_) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return buffer.size() > maxHeaderBytes ? fail(431, QStringLiteral("request header too large"))
                                                  : State::needMore;
        if (end > maxHeaderBytes)
            return fail(431, QStringLiteral("request header too large"));
        if (!parseHead(buffer.left(end)))
            return fail(400, QStringLiteral("malformed request"));
        buffer.remove(0, end + 4);
        headParsed_ = true;
        // If a request has both headers, the chunked encoding decides and Content-Length is not
        // read.
        chunked_ = request_.header("transfer-encoding").toLower().contains("chunked");
        const QByteArray length = request_.header("content-length");
        if (!chunked_ && !length.isEmpty()) {
            bool ok = false;
            contentLength_ = length.trimmed().toLongLong(&ok);
            if (!ok || contentLength_ < 0)
                return fail(400, QStringLiteral("Content-Length is not a number"));
            if (contentLength_ > maxBodyBytes)
                return fail(413, QStringLiteral("request body too large"));
        }
        // Returns even when the body is already in the buffer, so that the caller can decide on
        // the head first; it must call again to go on.
        return State::headComplete;
    }
    return readBody(buffer);
}

HttpRequest HttpRequestParser::take()
{
    HttpRequest request = std::move(request_);
    // A moved-from request has no defined content, so a fresh one is assigned; otherwise old
    // headers or segments could mix with those of the next request, as parseHead() appends.
    request_ = HttpRequest();
    headParsed_ = false;
    chunked_ = false;
    contentLength_ = 0;
    return request;
}

} // namespace kestivo::zuvicore
