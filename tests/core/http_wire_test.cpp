/*
 * Checks that an HTTP/1.x response reader gives the same outcome however its input is split, and
 * that a request builder writes exact bytes or refuses to. Reader tests pass a whole wire image,
 * with an optional list of cut offsets, to readWire and compare the WireOutcome it returns: head,
 * body, number of finishes and errors, and whether the connection can be used again. Named rows
 * cover the framing rules, and seeded generators cover random and damaged input, so a failing
 * round comes back on the next run. The builder tests need no wire and compare the returned bytes
 * directly.
 */
#include "core/mihomo/http_wire.h"
#include "wire_fixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Shared by the rows whose head arrived but whose framed body was cut off. A close before the end
// of the head has a text of its own.
const QString kEarlyClose = QStringLiteral("WireProtocolException: 连接在正文读完之前就关闭了");

// One wire image with the outcome expected of it.
struct ReadCase {
    const char* name;
    QByteArray wire;
    int status; // 0: the head never arrives
    // What was delivered before the end, good or bad: a response announcing 10 bytes and closing
    // after "abc" still expects "abc" next to its error.
    QByteArray body;
    QString error; // empty: the response finishes
    bool endsBeforeClose; // finishes or fails without waiting for the source's end
};

// Responses with status 204, 304 or 1xx end at the blank line whatever their headers announce, so
// a 304 with Content-Length: 20 waits for nothing. In the extension row, 1a is hexadecimal for 26,
// the length of the alphabet that follows. The trailer row chops the final CR LF off the chunked
// text to put a header line before the closing blank line. A bad Content-Length fails before a
// head is given, hence status 0, while a bad chunk size fails after it, hence 200.
QList<ReadCase> readCases()
{
    // Ends after the status line only, so each row adds its own headers and the blank line.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    return {
        { "fixed length drops extra bytes", ok + "Content-Length: 5\r\n\r\nhello123", 200, "hello", {}, true },
        { "204 ignores chunked framing",
          "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n",
          204,
          "",
          {},
          true },
        { "304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 20\r\n\r\n", 304, "", {}, true },
        { "1xx has no body", "HTTP/1.1 101 Switching\r\n\r\nxyz", 101, "", {}, true },
        { "HTTP/1.0 until close", "HTTP/1.0 200 OK\r\n\r\nstream of bytes", 200, "stream of bytes", {}, false },
        { "zero length", ok + "Content-Length: 0\r\n\r\n", 200, "", {}, true },
        { "chunked with extension",
          ok
              + "Transfer-Encoding: gzip, Chunked\r\n\r\n1a;name=value\r\n"
                "abcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
          200,
          "abcdefghijklmnopqrstuvwxyz",
          {},
          true },
        { "chunked with trailers",
          ok + "transfer-encoding: chunked\r\n\r\n" + chunked({ "ab", "cde" }).chopped(2) + "X-Trailer: 1\r\n\r\n",
          200,
          "abcde",
          {},
          true },
        { "chunked closed after last chunk line", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", 200,
          "abc", kEarlyClose, false },
        { "chunked closed inside data", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", 200, "ab", kEarlyClose,
          false },
        { "fixed length closed early", ok + "Content-Length: 10\r\n\r\nabc", 200, "abc", kEarlyClose, false },
        { "closed before head", "HTTP/1.1 200 OK\r\nContent-", 0, "",
          "WireProtocolException: 连接在响应头读完之前就关闭了", false },
        { "HTTP/2 status line", "HTTP/2 200 OK\r\n\r\n", 0, "", "WireProtocolException: 不是 HTTP 响应", true },
        { "garbage status line", "SSH-2.0-OpenSSH\r\n\r\n", 0, "", "WireProtocolException: 不是 HTTP 响应", true },
        { "length not a number", ok + "Content-Length: -1\r\n\r\n", 0, "",
          "WireProtocolException: Content-Length 不是数字", true },
        { "chunk size not hex", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 200, "",
          "WireProtocolException: 分块长度不是十六进制数", true },
        { "empty chunk size", ok + "Transfer-Encoding: chunked\r\n\r\n;x\r\n", 200, "",
          "WireProtocolException: 分块长度不是十六进制数", true },
        { "no line break after chunk data", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabXY", 200, "ab",
          "WireProtocolException: 分块数据后缺少换行", true },
        { "chunk size line too long", ok + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(1100, '0'), 200, "",
          "WireProtocolException: 分块长度行过长", true },
        { "header block too long", ok + "X-Big: " + QByteArray(70000, 'a'), 0, "", "WireProtocolException: 响应头过长",
          true },
    };
}

void expectCase(const ReadCase& c, const WireOutcome& out, const std::string& how)
{
    // The same checks run for every split of every row; the trace tells which row and which cut
    // failed.
    SCOPED_TRACE(std::string(c.name) + " / " + how);
    if (c.status) {
        // A failed ASSERT leaves only this helper, which keeps the next line from reading a
        // missing head; the caller goes on with its next split.
        ASSERT_TRUE(out.head.has_value());
        EXPECT_EQ(out.head->status, c.status);
    } else {
        EXPECT_FALSE(out.head.has_value());
    }
    EXPECT_EQ(out.body, c.body);
    // A sum of one rules out a reader that never ends, ends twice, or reports an error after
    // finishing.
    EXPECT_EQ(out.finishes + out.errors, 1);
    EXPECT_EQ(out.error, c.error);
    EXPECT_FALSE(out.bodyAfterEnd);
}

} // namespace

TEST(WireResponseReader, ResponsesInAnySplit)
{
    // Each row runs uncut, then in one-byte pieces, then once for every single cut. The 1100 zeros
    // of the long chunk size line stay under the 2000 byte filter below, so that limit has to hold
    // across pieces too.
    for (const auto& c : readCases()) {
        const auto whole = readWire(c.wire);
        expectCase(c, whole, "whole");
        // Oversized inputs only change whole, a cut per byte would take long.
        if (c.wire.size() > 2000)
            continue;
        // Compared for the uncut input only; the cut runs repeat the other checks.
        EXPECT_EQ(whole.endedEarly, c.endsBeforeClose) << c.name;
        // Offsets run from 1 to size - 1, as a cut at either end would split nothing off.
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < c.wire.size(); ++i)
            everyByte.append(i);
        expectCase(c, readWire(c.wire, everyByte), "byte by byte");
        for (qsizetype i = 1; i < c.wire.size(); ++i)
            expectCase(c, readWire(c.wire, { i }), "cut at " + std::to_string(i));
    }
}

// A kept connection carries the next request only after a response that
// ended exactly where its framing said, with nothing after it, from a peer
// that did not announce a close; in any split.
TEST(WireResponseReader, ToldWhetherTheConnectionCanCarryMore)
{
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    // HTTP/1.1 keeps the connection unless the peer says close, while HTTP/1.0 has to ask for it
    // with Keep-Alive, in whatever letter case. Surplus bytes leave the response itself valid but
    // rule out another request.
    const struct {
        const char* name;
        QByteArray wire;
        bool reusable;
    } cases[] = {
        { "fixed length", ok + "Content-Length: 5\r\n\r\nhello", true },
        { "bytes after a fixed length", ok + "Content-Length: 5\r\n\r\nhello!", false },
        { "chunked", ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked({ "ab", "cde" }), true },
        { "chunked with a trailer",
          ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked({ "ab" }).chopped(2) + "X-Sum: 1\r\n\r\n", true },
        { "bytes after the last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked({ "ab" }) + "H", false },
        { "no body", "HTTP/1.1 204 No Content\r\n\r\n", true },
        { "peer closes", ok + "Connection: close\r\nContent-Length: 2\r\n\r\nok", false },
        { "HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false },
        { "HTTP/1.0 keeping alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", true },
        { "body until close", ok + "\r\nstream", false },
        { "closed inside the body", ok + "Content-Length: 9\r\n\r\nhello", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readWire(c.wire).reusable, c.reusable) << c.name;
        // The last cut matters most for the surplus rows: "hello" arrives complete and "!" comes
        // alone in the next piece, yet the answer must still be false.
        for (qsizetype i = 1; i < c.wire.size(); ++i)
            EXPECT_EQ(readWire(c.wire, { i }).reusable, c.reusable) << c.name << " cut at " << i;
    }
}

TEST(WireResponseReader, StatusLineAndHeaders)
{
    // Packs the odd cases into one head: no reason phrase, a header repeated in another case, an
    // empty value, a line without a colon and one without a name.
    const auto out = readWire("HTTP/1.1 200\r\nSet-Cookie: a=1\r\nX-Empty:\r\nno colon line\r\n: starts with colon\r\n"
                              "set-COOKIE:  b=2  \r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(out.head);
    EXPECT_EQ(out.head->reason, QString());
    // Values gather under the lower-case name in order of arrival, with the blanks around "b=2"
    // trimmed.
    EXPECT_EQ(out.head->headers.value("set-cookie"), QStringList({ "a=1", "b=2" }));
    EXPECT_EQ(out.head->headers.value("x-empty"), QStringList({ "" }));
    // The lookup ignores case and gives the first of several values.
    EXPECT_EQ(out.head->header("SET-COOKIE"), "a=1");
    // The three names are set-cookie, x-empty and content-length; the two malformed lines are
    // skipped without failing the response.
    EXPECT_EQ(out.head->headers.size(), 3);

    // Only the first two blanks of a status line separate its parts, so the reason keeps its own.
    const auto reason = readWire("HTTP/1.1 404 Not Found Here\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(reason.head->reason, "Not Found Here");
}

// Chunked bodies of random sizes, cut at random places, come out byte for
// byte, including cuts inside a size line and between data and its CR LF.
TEST(WireResponseReader, RandomChunkedBodiesRoundTrip)
{
    QRandomGenerator random(20240611);
    for (int round = 0; round < 300; ++round) {
        QList<QByteArray> pieces;
        QByteArray expected;
        // The upper bound is excluded, giving 1 to 7 pieces. Each piece below has at least one
        // byte, because a chunk of size zero would end the body.
        const int count = random.bounded(1, 8);
        for (int i = 0; i < count; ++i) {
            QByteArray piece(random.bounded(1, 300), Qt::Uninitialized);
            for (auto& byte : piece)
                byte = char(random.bounded(256));
            pieces.append(piece);
            expected += piece;
        }
        // Every third round, starting with round 0, gives the chunks an extension that must not
        // leak into the body.
        const QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            + chunked(pieces, round % 3 ? QByteArray() : QByteArray(";e=\"1\""));
        QList<qsizetype> cuts;
        // Steps of 1 to 39 bytes keep the offsets rising and below the size.
        for (qsizetype at = random.bounded(1, 40); at < wire.size(); at += random.bounded(1, 40))
            cuts.append(at);
        const auto out = readWire(wire, cuts);
        ASSERT_EQ(out.body, expected) << "round " << round;
        ASSERT_EQ(out.finishes, 1);
        // The last chunk ends the response by itself, without the source closing.
        ASSERT_TRUE(out.endedEarly);
    }
}

// The reader is fed whatever a peer sends: mutated responses must never
// crash, hang, deliver body after the end or end twice.
TEST(WireResponseReader, MutatedInputsFuzz)
{
    // The seeds differ in how their body ends: by length, by last chunk, by close or by status.
    // The A in the last one is hexadecimal for the ten digits after it.
    const QList<QByteArray> seeds = {
        "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-A: 1\r\n\r\nhello world",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked({ "abc", "defgh", QByteArray(40, 'z') }),
        "HTTP/1.0 500 Boom\r\n\r\nuntil close",
        "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nA;x=y\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
    };
    // Fragments of HTTP syntax reach deeper states than random bytes would. Sixteen f digits make
    // 2^64 - 1, more than a signed 64-bit size can hold.
    const QByteArray tokens[]
        = { "\r\n",    "\r\n\r\n",         ";",  ":",  "0",        "f", "ffffffffffffffff", "-", " ",
            "chunked", "Content-Length: ", "\r", "\n", "HTTP/1.1 " };
    QRandomGenerator random(7);
    for (int round = 0; round < 5000; ++round) {
        QByteArray data = seeds[random.bounded(int(seeds.size()))];
        const int mutations = random.bounded(1, 6);
        for (int m = 0; m < mutations; ++m) {
            // The extra 1 lets the position equal the size, so an insertion may append, and keeps
            // the bound above zero once the data is empty.
            const qsizetype at = random.bounded(int(data.size()) + 1);
            switch (random.bounded(5)) {
            case 0:
                // The position may be one past the last byte, which can be inserted at but not
                // overwritten.
                if (at < data.size())
                    data[at] = char(random.bounded(256));
                break;
            case 1:
                data.insert(at, tokens[random.bounded(int(std::size(tokens)))]);
                break;
            case 2:
                data.remove(at, random.bounded(1, 8));
                break;
            case 3:
                data.insert(at, data.mid(random.bounded(int(data.size()) + 1), random.bounded(1, 30)));
                break;
            default:
                data.truncate(at);
            }
        }
        QList<qsizetype> cuts;
        for (qsizetype at = random.bounded(1, 16); at < data.size(); at += random.bounded(1, 16))
            cuts.append(at);
        const auto out = readWire(data, cuts);
        ASSERT_EQ(out.finishes + out.errors, 1) << data.toStdString();
        ASSERT_FALSE(out.bodyAfterEnd);
        // Finishing takes a parsed head; input that never yields one has to end in an error.
        if (out.errors == 0) {
            ASSERT_TRUE(out.head.has_value());
        }
        if (out.head && out.finishes) {
            // Transfer-Encoding takes precedence over Content-Length, so the length bounds the
            // body only when the former is absent.
            if (const auto length = out.head->header("content-length");
                length && !out.head->headers.contains("transfer-encoding")) {
                // At most, not exactly: a mutated status such as 204 carries no body whatever the
                // length says.
                ASSERT_LE(out.body.size(), length->toLongLong());
            }
        }
    }
}

TEST(BuildHttpRequest, RequestBytes)
{
    // Host, Content-Length, Connection and Transfer-Encoding are the builder's own to write, so a
    // caller's values for them are dropped in any letter case. A name or value with a line break
    // is dropped as well, since it would start a new header line.
    const HttpHeaderList headers = {
        { "Authorization", "Bearer s" },
        { "host", "evil" },
        { "Content-Length", "99" },
        { "Connection", "keep-alive" },
        { "Transfer-Encoding", "chunked" },
        { "X-Bad", "a\nInjected: 1" },
        { "X-Bad\r", "v" },
        { "x-Mixed-Case", "é" },
    };
    // The method is put in upper case, é goes out as the single Latin-1 byte e9, and the length is
    // 2 for "{}".
    EXPECT_EQ(buildHttpRequest(headers, "post", "/configs?force=true", "{}"),
              QByteArray("POST /configs?force=true HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                         "Authorization: Bearer s\r\nx-Mixed-Case: \xe9\r\nContent-Length: 2\r\n\r\n{}"));

    // The last argument asks for keep-alive in place of close.
    EXPECT_EQ(buildHttpRequest({}, "GET", "/connections", {}, true),
              QByteArray("GET /connections HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n"));

    // An empty body is announced with a zero length for POST, PUT and PATCH, and left unmentioned
    // for GET and DELETE.
    const struct {
        const char* method;
        bool hasLength;
    } emptyBodies[] = { { "GET", false }, { "DELETE", false }, { "POST", true }, { "put", true }, { "PATCH", true } };
    for (const auto& c : emptyBodies) {
        const QByteArray bytes = buildHttpRequest({}, c.method, "/x");
        EXPECT_EQ(bytes.contains("Content-Length: 0\r\n"), c.hasLength) << c.method;
        EXPECT_TRUE(bytes.endsWith("\r\n\r\n"));
    }
}

TEST(BuildHttpRequest, RefusesWhatWouldChangeTheRequest)
{
    // Characters outside Latin-1 have no single byte to be sent as, so this header throws, unlike
    // one with a line break, which is dropped.
    EXPECT_THROW(buildHttpRequest({ { "X-Name", "节点" } }, "GET", "/"), std::invalid_argument);
    // A blank or CR LF in the target or method would end that part of the request line early.
    EXPECT_THROW(buildHttpRequest({}, "GET", "/proxies/a b"), std::invalid_argument);
    EXPECT_THROW(buildHttpRequest({}, "GET", "/a\r\nX: 1"), std::invalid_argument);
    EXPECT_THROW(buildHttpRequest({}, "GET /x HTTP/1.1\r\n", "/"), std::invalid_argument);
}
