/*
 * Cuts HTTP requests out of a growing byte buffer and writes replies. Received bytes go in through
 * append(); next() is then called until it stops returning Complete, since one read may bring
 * several requests. Between calls the reader remembers its phase and keeps a request whose body is
 * still arriving in m_pending. After an omitted body it stays in the discard phase and yields no
 * further request, which is why keepAlive() is false for such a request.
 */
#include "service/http_message.h"

#include "common/decimal_digits.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kestivo::helper {

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Strips only space and tab, the optional white space of HTTP. QByteArray::trimmed() would also
// drop a stray carriage return and so hide it from the check in parseHead().
QByteArray trimmedOws(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    default:
        return "Status";
    }
}

} // namespace

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QByteArray HttpRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// "/logs/today?n=5" loses its query, the second slash is found at index 5, and the four characters
// "logs" remain. "/" gives an empty segment.
QByteArray HttpRequest::firstPathSegment() const
{
    const QByteArray full = path();
    if (!full.startsWith('/'))
        return {};
    const qsizetype slash = full.indexOf('/', 1);
    return slash < 0 ? full.mid(1) : full.mid(1, slash - 1);
}

// HTTP/1.1 stays open unless the peer says close, HTTP/1.0 closes unless it asks for keep-alive.
// The header may hold a list, so it is searched, not compared.
bool HttpRequest::keepAlive() const
{
    if (bodyOmitted)
        return false;
    const QByteArray connection = header("Connection").value_or(QByteArray()).toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

void HttpRequestReader::append(QByteArrayView bytes)
{
    m_buffer.append(bytes);
}

// request is written only when Complete is returned. Invalid is final, because the offending head
// may already be off the buffer and the next request's start is unknown.
HttpRequestReader::Status HttpRequestReader::next(HttpRequest& request)
{
    if (m_phase == Phase::Discard) {
        // An omitted body is skipped while the reply is written; nothing
        // after it is read because the connection closes.
        const qint64 drop = std::min<qint64>(m_discardLeft, m_buffer.size());
        m_buffer.remove(0, drop);
        m_discardLeft -= drop;
        return Status::NeedMore;
    }
    if (m_phase == Phase::Head) {
        const Status head = parseHead(m_pending);
        if (head != Status::Complete)
            return head;
        if (m_pending.bodyOmitted) {
            request = std::exchange(m_pending, {});
            m_phase = Phase::Discard;
            return Status::Complete;
        }
        m_phase = Phase::Body;
    }
    // Without a body the length is 0, so the request completes in the same call. Otherwise the
    // phase stays Body, and the next call comes straight here without parsing a head again.
    if (m_buffer.size() < m_bodyLength)
        return Status::NeedMore;
    m_pending.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    request = std::exchange(m_pending, {});
    m_phase = Phase::Head;
    return Status::Complete;
}

HttpRequestReader::Status HttpRequestReader::parseHead(HttpRequest& request)
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    // Lines ended by a bare line feed are refused as soon as they end a head,
    // rather than waiting for a CR LF that never comes.
    const qsizetype bare = m_buffer.indexOf("\n\n");
    // A "\n\n" after the end of the head belongs to the body or the next request and is no reason
    // to refuse.
    if (bare >= 0 && (end < 0 || bare < end))
        return Status::Invalid;
    // A head of the largest size, 16384 bytes, is complete with its four end bytes at 16388. If
    // that many are held without an end, any later end would lie beyond the limit.
    if (end < 0)
        return m_buffer.size() >= kMaxHeaderBytes + 4 ? Status::Invalid : Status::NeedMore;
    if (end > kMaxHeaderBytes)
        return Status::Invalid;
    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end + 4);

    const QList<QByteArray> lines = head.split('\n');
    // Every line but the last ends with CR LF (the last one's CR LF is part
    // of the blank line that ends the head); a bare line feed is refused.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith('\r'))
            return Status::Invalid;
    }
    auto lineAt = [&](qsizetype i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };

    // Splitting at single spaces makes a doubled space yield an empty extra part, so the count of
    // three fails.
    const QList<QByteArray> start = lineAt(0).split(' ');
    if (start.size() != 3 || !isToken(start[0]) || !start[1].startsWith('/'))
        return Status::Invalid;
    if (start[2] != "HTTP/1.1" && start[2] != "HTTP/1.0")
        return Status::Invalid;
    for (char c : start[1]) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return Status::Invalid;
    }
    request = {};
    request.method = start[0];
    request.target = start[1];
    request.version = start[2];

    // The first line is the request line and does not count: 64 headers pass, 65 are refused.
    if (lines.size() - 1 > kMaxHeaders)
        return Status::Invalid;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lineAt(i);
        const qsizetype colon = line.indexOf(':');
        // Refuses a missing colon and an empty name alike. White space is no token character, so
        // "Host : x" and continuation lines that begin with a space fail too.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
            return Status::Invalid;
        const QByteArray value = trimmedOws(QByteArrayView(line).sliced(colon + 1));
        if (value.contains('\r') || value.contains('\0'))
            return Status::Invalid;
        request.headers.append({ line.left(colon), value });
    }

    std::optional<qint64> length;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        const auto parsed = parseDecimalDigits(value);
        // Repeated lengths must agree: 5 and 5 count as 5, while 5 and 6 leave the end of the body
        // undecided.
        if (!parsed || (length && *length != *parsed))
            return Status::Invalid;
        length = parsed;
    }
    if (request.header("Transfer-Encoding")) {
        // The helper's client never sends a transfer coding; such a body
        // cannot be skipped safely, so nothing after it is read.
        request.bodyOmitted = true;
        m_discardLeft = std::numeric_limits<qint64>::max();
        return Status::Complete;
    }
    m_bodyLength = length.value_or(0);
    // 65536 bytes are still kept; 65537 make the request complete at once without its body, and
    // next() throws the bytes away as they arrive.
    if (m_bodyLength > kMaxBodyBytes) {
        request.bodyOmitted = true;
        m_discardLeft = m_bodyLength;
    }
    return Status::Complete;
}

// Content-Length counts the body's bytes, which is how the peer finds the reply's end on an open
// connection. keepAlive only sets the header; closing the connection remains the caller's task.
QByteArray HttpResponse::serialize(bool keepAlive) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

} // namespace kestivo::helper
