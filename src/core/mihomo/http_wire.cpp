/*
 * Builds a request as bytes and reads a response from blocks that may be cut at any point. feed
 * gathers the head up to its blank line, parseHead chooses how the body is delimited, and bodyStep
 * or chunkedStep hands body bytes to onBody. The phase, the counters and m_pending carry the
 * position from one block to the next. Reading closes through finish or fail, whichever comes
 * first, and end has to be called when the connection closes, since a body without a length or
 * chunks is complete only then.
 */
#include "core/mihomo/http_wire.h"

#include "common/decimal_digits.h"

#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace kestivo {

namespace {

const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// The request line is ours, but its target carries names the user or a
// profile chose: a space or a control character there would change the
// request, so it is refused rather than sent.
void checkRequestLinePart(const QString& part, const char* what)
{
    // An empty part is refused as well, since it would leave the request line without one of its
    // fields.
    const bool bad = part.isEmpty()
        || std::any_of(part.begin(), part.end(), [](QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7f; });
    if (bad)
        throw std::invalid_argument(std::string("invalid request ") + what);
}

QByteArray toLatin1Checked(const QString& text)
{
    // toLatin1 would quietly replace such a character, and the core would receive a different name
    // from the one asked for.
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            throw std::invalid_argument("request head has a character above U+00FF");
    }
    return text.toLatin1();
}

std::optional<qint64> parseHex(QByteArrayView text)
{
    // Leading zeros do not count towards the length limit below; the last digit stays, so "000"
    // still reads as 0.
    while (text.size() > 1 && text.front() == '0')
        text = text.sliced(1);
    // Fifteen hex digits are 60 bits and fit a qint64, so the loop cannot overflow. "1a" gives 1 *
    // 16 + 10 = 26.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

/// Where the line at pos ends; none when it does not end in data: then the
/// rest is kept in pending, unless it is already longer than any line may be
/// (tooLong).
std::optional<qsizetype> lineEndIn(QByteArrayView data, qsizetype pos, QByteArray& pending, bool& tooLong)
{
    const qsizetype lineEnd = data.indexOf(QByteArrayView("\r\n"), pos);
    if (lineEnd >= 0)
        return lineEnd;
    // The kept part is put in front of the next block, so the limit covers an unfinished line
    // across blocks, not just its piece in one block.
    tooLong = data.size() - pos > WireResponseReader::kMaxChunkLineBytes;
    if (!tooLong)
        pending = data.sliced(pos).toByteArray();
    return std::nullopt;
}

} // namespace

WireProtocolException::WireProtocolException(const QString& message)
    : std::runtime_error(("WireProtocolException: " + message).toStdString())
    , m_message(message)
{ }

QString WireProtocolException::toString() const
{
    return QStringLiteral("WireProtocolException: ") + m_message;
}

std::optional<QString> WireResponseHead::header(const QString& name) const
{
    // parseHead stores names in lower case, hence the lowered lookup. A repeated header answers
    // with its first value.
    const auto it = headers.constFind(name.toLower());
    if (it == headers.constEnd() || it->isEmpty())
        return std::nullopt;
    return it->first();
}

QByteArray buildHttpRequest(const HttpHeaderList& headers, const QString& method, const QString& target,
                            const QByteArray& body, bool keepAlive)
{
    checkRequestLinePart(method, "method");
    checkRequestLinePart(target, "target");
    const QString upperMethod = method.toUpper();
    QString head;
    head.reserve(256);
    head += upperMethod + QLatin1Char(' ') + target + QStringLiteral(" HTTP/1.1\r\n");
    head += keepAlive ? QStringLiteral("Host: localhost\r\nConnection: keep-alive\r\n")
                      : QStringLiteral("Host: localhost\r\nConnection: close\r\n");
    for (const auto& [name, value] : headers) {
        const QString lower = name.toLower();
        // Host, Connection and Content-Length are written here, and the body goes out whole, so a
        // caller's copy of these could contradict the real framing.
        if (lower == QLatin1String("host") || lower == QLatin1String("connection")
            || lower == QLatin1String("content-length") || lower == QLatin1String("transfer-encoding"))
            continue;
        // A line break would start a header line of its own. Only this header is dropped and the
        // request still goes out, whereas a bad target throws.
        if (hasLineBreak(name) || hasLineBreak(value))
            continue;
        head += name + QStringLiteral(": ") + value + QStringLiteral("\r\n");
    }
    static const QStringList kBodyMethods { QStringLiteral("POST"), QStringLiteral("PUT"), QStringLiteral("PATCH") };
    // An empty POST, PUT or PATCH still states "Content-Length: 0", so the receiver knows that no
    // body follows; an empty GET has no such line.
    if (!body.isEmpty() || kBodyMethods.contains(upperMethod))
        head += QStringLiteral("Content-Length: ") + QString::number(body.size()) + QStringLiteral("\r\n");
    head += QStringLiteral("\r\n");
    // Only the head is checked and converted; the body is appended byte for byte.
    return toLatin1Checked(head) + body;
}

WireResponseReader::WireResponseReader(Callbacks callbacks)
    : m_cb(std::move(callbacks))
{ }

void WireResponseReader::feed(QByteArrayView block)
{
    if (block.isEmpty())
        return;
    // Bytes after the end of the response reach no callback; they are only noted in m_overran.
    if (m_finished) {
        m_overran = true;
        return;
    }
    if (m_headParsed) {
        bodyStep(block);
        return;
    }
    // Up to three bytes of the four-byte separator may have come with earlier blocks. With 100
    // bytes buffered the search starts at 97, which finds a split separator without scanning the
    // whole head again.
    const qsizetype searchFrom = std::max<qsizetype>(0, m_headerBuffer.size() - 3);
    m_headerBuffer.append(block);
    const qsizetype end = m_headerBuffer.indexOf(kHeaderEnd, searchFrom);
    if (end < 0) {
        if (m_headerBuffer.size() > kMaxHeaderBytes)
            failWith(QStringLiteral("响应头过长"));
        return;
    }
    parseHead(end);
}

void WireResponseReader::parseHead(qsizetype headerEnd)
{
    // The reason phrase is optional, so "HTTP/1.1 200" matches too. \z accepts only the very end,
    // where $ would also match before a final line feed.
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.([01]) (\\d{3})(?: (.*))?\\z"));
    const QString text = QString::fromLatin1(m_headerBuffer.constData(), headerEnd);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    const auto match = statusLine.match(lines.first());
    if (!match.hasMatch()) {
        failWith(QStringLiteral("不是 HTTP 响应"));
        return;
    }
    WireResponseHead head;
    head.status = match.captured(2).toInt();
    head.reason = match.captured(3);
    const bool http10 = match.captured(1) == QLatin1String("0");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips a line without a colon (-1) or with an empty name (0) instead of failing the
        // response.
        if (colon <= 0)
            continue;
        head.headers[line.left(colon).trimmed().toLower()].append(line.mid(colon + 1).trimmed());
    }
    m_headParsed = true;

    // Chunked coding takes precedence: when it is present, Content-Length is not even parsed and
    // m_remaining stays unset.
    const QString encoding = head.headers.value(QStringLiteral("transfer-encoding")).join(QLatin1Char(',')).toLower();
    if (encoding.contains(QLatin1String("chunked"))) {
        m_chunked = true;
    } else if (const auto length = head.header(QStringLiteral("content-length"))) {
        const auto parsed = parseDecimalDigits(length->trimmed().toLatin1());
        if (!parsed) {
            // This fails before onHead has run, so the callbacks get an error without ever seeing
            // a head.
            failWith(QStringLiteral("Content-Length 不是数字"));
            return;
        }
        m_remaining = *parsed;
    }
    // HTTP/1.1 connections persist unless told to close; HTTP/1.0 ones close unless keep-alive is
    // named.
    const QString connection = head.headers.value(QStringLiteral("connection")).join(QLatin1Char(',')).toLower();
    m_peerCloses
        = connection.contains(QLatin1String("close")) || (http10 && !connection.contains(QLatin1String("keep-alive")));

    // Body bytes that arrived together with the head; they must be taken out before the buffer is
    // cleared.
    QByteArray rest = m_headerBuffer.sliced(headerEnd + kHeaderEnd.size());
    m_headerBuffer.clear();
    if (m_cb.onHead)
        m_cb.onHead(head);
    // onHead may itself have ended the reading, and then no body may be delivered.
    if (m_finished)
        return;
    // These statuses carry no body, whatever their headers say, so waiting for one would stall the
    // response.
    const bool noBody = head.status < 200 || head.status == 204 || head.status == 304;
    // True when the end of the response can be recognised without the connection closing.
    m_framed = m_chunked || m_remaining || noBody;
    if (noBody || (m_remaining && *m_remaining == 0)) {
        m_overran = !rest.isEmpty();
        finish();
        return;
    }
    if (!rest.isEmpty())
        bodyStep(rest);
}

void WireResponseReader::bodyStep(QByteArrayView block)
{
    if (m_finished || block.isEmpty())
        return;
    if (m_chunked) {
        if (m_pending.isEmpty()) {
            chunkedStep(block);
        } else {
            // Emptying m_pending first lets chunkedStep store a new remainder there while it still
            // reads from the joined copy.
            QByteArray joined = std::exchange(m_pending, {});
            joined.append(block);
            chunkedStep(joined);
        }
        return;
    }
    // Without a length or chunks everything up to the close is body; end finishes it.
    if (!m_remaining) {
        if (m_cb.onBody)
            m_cb.onBody(block);
        return;
    }
    // With 5 bytes remaining and a block of 8, take is 5, onBody gets those, and the other 3 only
    // set m_overran.
    const qint64 take = std::min<qint64>(*m_remaining, block.size());
    *m_remaining -= take;
    m_overran = take < block.size();
    if (take > 0 && m_cb.onBody)
        m_cb.onBody(block.first(take));
    if (!m_finished && *m_remaining == 0)
        finish();
}

void WireResponseReader::chunkedStep(QByteArrayView data)
{
    qsizetype pos = 0;
    // m_finished is tested on each round because onBody may end the reading in the middle of a
    // block.
    while (pos < data.size() && !m_finished) {
        switch (m_phase) {
        case ChunkPhase::sizeLine: {
            bool tooLong = false;
            const auto end = lineEndIn(data, pos, m_pending, tooLong);
            if (!end) {
                if (tooLong)
                    failWith(QStringLiteral("分块长度行过长"));
                return;
            }
            const qsizetype lineEnd = *end;
            QByteArrayView line = data.sliced(pos, lineEnd - pos);
            // Anything after a semicolon is a chunk extension and is ignored: "1a;x=y" counts as
            // 1a.
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line = line.first(semicolon);
            const auto size = parseHex(line.trimmed());
            if (!size) {
                failWith(QStringLiteral("分块长度不是十六进制数"));
                return;
            }
            m_chunkRemaining = *size;
            // A chunk of size 0 marks the end of the data; only trailer lines may follow it.
            m_phase = *size > 0 ? ChunkPhase::data : ChunkPhase::trailer;
            pos = lineEnd + 2;
            break;
        }
        case ChunkPhase::data: {
            // A chunk may span blocks: with 10 bytes due and 4 at hand, onBody gets 4 and the
            // phase stays data with 6 left.
            const qint64 take = std::min<qint64>(m_chunkRemaining, data.size() - pos);
            if (m_cb.onBody)
                m_cb.onBody(data.sliced(pos, take));
            pos += take;
            m_chunkRemaining -= take;
            if (m_chunkRemaining == 0)
                m_phase = ChunkPhase::dataEnd;
            break;
        }
        case ChunkPhase::dataEnd:
            if (data.size() - pos < 2) {
                // The line break may be split between blocks, so a lone first byte waits for the
                // next one.
                m_pending = data.sliced(pos).toByteArray();
                return;
            }
            if (data[pos] != '\r' || data[pos + 1] != '\n') {
                failWith(QStringLiteral("分块数据后缺少换行"));
                return;
            }
            pos += 2;
            m_phase = ChunkPhase::sizeLine;
            break;
        case ChunkPhase::trailer: {
            // Trailer lines, if any, up to the empty line that ends the body.
            bool tooLong = false;
            const auto end = lineEndIn(data, pos, m_pending, tooLong);
            if (!end) {
                if (tooLong)
                    failWith(QStringLiteral("分块尾部行过长"));
                return;
            }
            const qsizetype lineEnd = *end;
            // An empty line, with its break right at pos, closes the trailer; other trailer lines
            // are skipped unread.
            const bool last = lineEnd == pos;
            pos = lineEnd + 2;
            if (last) {
                m_overran = pos < data.size();
                finish();
                return;
            }
            break;
        }
        }
    }
}

void WireResponseReader::end()
{
    if (m_finished)
        return;
    if (!m_headParsed) {
        failWith(QStringLiteral("连接在响应头读完之前就关闭了"));
        return;
    }
    // With neither chunks nor a length, the close is the regular end of the body. Otherwise the
    // body was cut short, as when 6 of 10 announced bytes came.
    if (!m_chunked && !m_remaining) {
        finish();
        return;
    }
    failWith(QStringLiteral("连接在正文读完之前就关闭了"));
}

void WireResponseReader::fail(std::exception_ptr error)
{
    if (m_finished)
        return;
    // Set before the callback, so a call back into the reader from onError does nothing. Sharing
    // this flag with finish means that at most one of onError and onFinish runs, and only once.
    m_finished = true;
    m_failed = true;
    if (m_cb.onError)
        m_cb.onError(std::move(error));
}

void WireResponseReader::failWith(const QString& message)
{
    fail(std::make_exception_ptr(WireProtocolException(message)));
}

void WireResponseReader::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_cb.onFinish)
        m_cb.onFinish();
}

} // namespace kestivo
