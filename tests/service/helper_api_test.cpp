// The helper program on loopback: the request guard, the order of its
// refusals, the routes' replies and the strict /start body.

#include "support/async_test.h"
#include "support/helper_process.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kestivo::test;

namespace {

// One helper process serves all tests of this fixture, so a test must leave its key file and
// environment alone. Tests that need other settings start their own HelperProcess under
// HelperProgram.
class HelperApiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        helper = new HelperProcess();
        ASSERT_TRUE(helper->start());
    }
    // Deleting the helper here ties its life to the suite; left to a static object, it would end
    // only at program exit.
    static void TearDownTestSuite()
    {
        delete helper;
        helper = nullptr;
    }
    static HelperProcess* helper;
};

HelperProcess* HelperApiTest::helper = nullptr;

using Headers = QList<QPair<QByteArray, QByteArray>>;

} // namespace

TEST_F(HelperApiTest, PingAnswersTheExpectedDigestWithoutLineEnd)
{
    // A request without extra headers carries a valid Host and key; the refusals further down each
    // replace or drop one of these or add an Origin.
    const auto reply = helper->request("GET", "/ping");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, sha256Of(helper->corePath()).toUtf8());
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    const QByteArray port = QByteArray::number(helper->port());
    EXPECT_EQ(helper->request("GET", "/ping", {}, { { "Host", "localhost:" + port } }).status, 200);
    // The route matches with a further path segment and a query behind it.
    EXPECT_EQ(helper->request("GET", "/ping/extra?x=1").status, 200);
    EXPECT_EQ(helper->request("GET", "/ping", {}, { { "X-ZUVI-HELPER", HelperProcess::kKey } }).status, 200);
}

TEST_F(HelperApiTest, GuardRefusesWith403)
{
    const QByteArray port = QByteArray::number(helper->port());
    const QByteArray key = HelperProcess::kKey;
    // The Host must match to the letter, port included. An Origin header is refused whatever it
    // holds, even empty. A null value leaves the header out, while "" sends it empty. The altered
    // key keeps its length by swapping the first character for "f", which works only while kKey
    // starts with another one.
    const QList<Headers> refused {
        { { "Host", "LOCALHOST:" + port } },
        { { "Host", "127.0.0.1" } },
        { { "Host", "127.0.0.1:0" + port } },
        { { "Host", "[::1]:" + port } },
        { { "Host", "127.0.0.1:" + QByteArray::number(helper->port() + 1) } },
        { { "Host", QByteArray() } }, // no Host header at all
        { { "Origin", "" } },
        { { "Origin", "null" } },
        { { "Origin", "http://127.0.0.1:" + port } },
        { { "x-zuvi-helper", QByteArray() } },
        { { "x-zuvi-helper", QByteArray(key).replace(0, 1, "f") } },
        { { "x-zuvi-helper", key + "0" } },
        { { "x-zuvi-helper", key.chopped(1) } },
    };
    for (const auto& headers : refused) {
        const auto reply = helper->request("GET", "/ping", {}, headers);
        EXPECT_EQ(reply.status, 403) << headers[0].first.constData() << ": " << headers[0].second.constData();
        EXPECT_TRUE(reply.body.isEmpty());
    }
}

TEST_F(HelperApiTest, EverythingElseIs400)
{
    // A wrong method, an unknown path and a path in the wrong case all get 400, not 404 or 405.
    // The requests carry valid default headers, so the guard lets them through and the routing
    // answers.
    const QList<QPair<QByteArray, QByteArray>> requests {
        { "POST", "/ping" },    { "GET", "/start" }, { "GET", "/nothing" }, { "PUT", "/stop" },
        { "OPTIONS", "/ping" }, { "HEAD", "/ping" }, { "GET", "/" },        { "GET", "/Ping" },
    };
    for (const auto& [method, path] : requests)
        EXPECT_EQ(helper->request(method, path).status, 400) << method.constData() << ' ' << path.constData();
    // A header value outside visible ASCII is a bad request, not a refusal.
    EXPECT_EQ(helper->request("GET", "/ping", {}, { { "Origin", "\x80" } }).status, 400);
    EXPECT_EQ(
        helper->request("GET", "/ping", {}, { { "x-zuvi-helper", QByteArray(HelperProcess::kKey) + "\xff" } }).status,
        400);
    // Unframeable input: no reply body, 400.
    EXPECT_EQ(sendRaw(helper->port(), "GET /ping HTTP/1.1\nHost: x\n\n", 3000).status, 400);
    EXPECT_EQ(sendRaw(helper->port(), "GARBAGE\r\n\r\n").status, 400);
}

TEST_F(HelperApiTest, SmallRoutes)
{
    const auto auth = helper->request("POST", "/auth");
    EXPECT_EQ(auth.status, 200);
    EXPECT_EQ(auth.body, "ok");
    EXPECT_EQ(helper->request("GET", "/version").body, "6");
    EXPECT_EQ(helper->request("POST", "/purge").body, "ok");
}

TEST_F(HelperApiTest, StartBodyIsReadStrictly)
{
    // This reply shows that a body was read successfully: null args pass the parser and fail only
    // in the argument check, with status 200. The cases can thus tell accepted bodies from refused
    // ones without launching a core.
    const QByteArray missingArgs = "invalid args: missing args (-d <home> -f <config> required)";
    // The path is put between quotes as it is, so it must contain nothing that JSON would need
    // escaped.
    const QByteArray path = "\"" + helper->corePath().toUtf8() + "\"";
    struct Case {
        QByteArray body;
        QByteArray contentType; // null: no header
        int status;
        QByteArray reply;
    };
    // Unknown fields are skipped at any depth, but a repeated path is refused. The object form
    // needs an args field, even if null, while the array form may end after the path. Media type
    // and charset are compared without regard to case, and a dangling semicolon is refused.
    const QList<Case> cases {
        { "{\"path\":" + path + ",\"args\":null}", {}, 200, missingArgs },
        { "{\"path\":" + path + ",\"args\":null}", "Application/JSON; charset=UTF-8", 200, missingArgs },
        { "{\"path\":" + path + ",\"args\":null}", "text/plain", 400, {} },
        { "{\"path\":" + path + ",\"args\":null}", "application/json;", 400, {} },
        { "{\"x\":[{\"y\":[1,{\"z\":null}]}],\"path\":" + path + ",\"args\":null}", {}, 200, missingArgs },
        { "[" + path + "]", {}, 200, missingArgs },
        { "{\"path\":" + path + ",\"args\":null} \r\n\t", {}, 200, missingArgs },
        { "{\"path\":" + path + ",\"path\":" + path + "}", {}, 400, {} },
        { "{\"args\":null}", {}, 400, {} },
        { "{\"path\":" + path + ",\"arg\":null}", {}, 400, {} },
        { "{\"path\":" + path + ",\"args\":[1]}", {}, 400, {} },
        { "{\"path\":" + path + ",\"confine\":\"yes\"}", {}, 400, {} },
        { "{\"path\":" + path + ",\"args\":null} x", {}, 400, {} },
        { "[" + path + ",\"\",null,null,null,1]", {}, 400, {} },
        { "", {}, 400, {} },
        // A byte-order mark is not JSON white space; a NUL would cut the
        // paths the checks look at.
        { "\xEF\xBB\xBF{\"path\":" + path + ",\"args\":null}", {}, 400, {} },
        { "{\"path\":\"" + helper->corePath().toUtf8() + "\\u0000x\",\"args\":null}", {}, 400, {} },
        { "{\"path\":" + path + ",\"args\":[\"-d\",\"/tmp\\u0000/x\"]}", {}, 400, {} },
        { "{\"path\":" + path + ",\"arg\":\"\\u0000\"}", {}, 400, {} },
    };
    for (const auto& c : cases) {
        Headers headers;
        if (!c.contentType.isNull())
            headers.append({ "Content-Type", c.contentType });
        const auto reply = helper->request("POST", "/start", c.body, headers);
        EXPECT_EQ(reply.status, c.status) << c.body.constData();
        EXPECT_EQ(reply.body, c.reply) << c.body.constData();
    }
    // The guard runs before the body is looked at.
    EXPECT_EQ(helper->request("POST", "/start", "{broken", { { "x-zuvi-helper", "wrong" } }).status, 403);
}

TEST_F(HelperApiTest, OversizeBodyIsRefusedButOtherRoutesStillAnswer)
{
    const QByteArray big(200 * 1024, ' ');
    EXPECT_EQ(helper->request("POST", "/start", "{\"path\":\"x\"}" + big).status, 400);
    // The same 204,800 spaces behind an /auth request do not keep it from its normal answer.
    EXPECT_EQ(helper->request("POST", "/auth", big).body, "ok");
}

// Takes the number out of a line such as "VmRSS:   5120 kB": the first six characters are cut, the
// rest is trimmed and the part before the space gives 5120. Without such a line, as when the
// process is gone, the result is -1.
qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

TEST(HelperProgram, APeerThatSendsButNeverReadsCannotGrowItsMemory)
{
    HelperProcess helper;
    // Under the address sanitizer freed memory stays resident in its
    // quarantine; a small one keeps this a measure of what the helper holds.
    const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
    // Sanitizer options are separated by colons, so the new one is appended to those already set:
    // "a=1" becomes "a=1:quarantine_size_mb=4".
    ASSERT_TRUE(helper.start(
        {},
        { { "ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=4") } }));
    const qint64 pid = helper.process().processId();
    // Taken once the helper is running, so that only growth is measured and not the program's own
    // size.
    const qint64 before = residentKb(pid);
    ASSERT_GT(before, 0);
    // Pipelined requests whose replies are never read: once the replies fill
    // the connection, the helper must stop taking requests in.
    const QByteArray one = "GET /version HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(helper.port())
        + "\r\nx-zuvi-helper: " + HelperProcess::kKey + "\r\n\r\n";
    QTcpSocket peer;
    // With room for a single byte, the socket stops taking data in and the replies pile up in the
    // connection.
    peer.setReadBufferSize(1);
    peer.connectToHost(QHostAddress::LocalHost, helper.port());
    ASSERT_TRUE(peer.waitForConnected(3000));
    peer.write(one.repeated(400000)); // about 60 MB
    // The socket sends its queue from the event loop, so this wait has to run one. A plain sleep
    // would leave the data unsent and the checks below without meaning.
    spin(std::chrono::seconds(4));
    // The limit is 32 MB in kB, about half of what was queued, so a helper that took everything in
    // would exceed it.
    EXPECT_LT(residentKb(pid) - before, 32 * 1024);
    EXPECT_GT(peer.bytesToWrite(), 0); // the helper stopped reading
    peer.abort();
    // Refusing to read from one peer must not stop the helper from serving others.
    EXPECT_EQ(helper.request("GET", "/version").status, 200);
}

TEST(HelperProgram, EmptyKeyRefusesEveryRequest)
{
    HelperProcess helper;
    // The key consists of blanks only, which counts as empty.
    ASSERT_TRUE(helper.start({}, { { "AUTH", "   " } }, false));
    EXPECT_EQ(helper.request("GET", "/ping").status, 403);
    // An empty header would equal an empty key in a plain comparison, so this case needs its own
    // refusal.
    EXPECT_EQ(helper.request("GET", "/ping", {}, { { "x-zuvi-helper", "" } }).status, 403);
}

TEST(HelperProgram, KeyFileIsReadForEveryRequest)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    const QByteArray other(64, 'e');
    QFile file(helper.keyFile());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(other + "\n");
    file.close();
    // The default request still sends kKey, which no longer matches the file. The same process
    // accepts the new key on the next line, without a restart.
    EXPECT_EQ(helper.request("GET", "/ping").status, 403);
    EXPECT_EQ(helper.request("GET", "/ping", {}, { { "x-zuvi-helper", other } }).status, 200);
}

TEST(HelperProgram, PingAnswersTheBuiltCoreDigestWithoutOverride)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start({}, { { "TOKEN", QString() } }));
    // With no digest in TOKEN, the answer is that of the core in KESTIVO_BIN_DIR.
    EXPECT_EQ(helper.request("GET", "/ping").body, sha256Of(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore")).toUtf8());
}

TEST(HelperProgram, TakenPortEndsTheProcessWithOneLine)
{
    QTcpServer holder;
    // Port 0 lets the system pick a free port, and holder keeps it taken until the test ends.
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    // Never started: it only supplies the path of the helper program, which is run directly below.
    HelperProcess helper;
    QProcess process;
    process.start(helper.helperPath(), { "--port", QString::number(holder.serverPort()) });
    ASSERT_TRUE(process.waitForFinished(5000));
    // Only the beginning is compared, because the system's own reason follows and its wording can
    // vary.
    EXPECT_TRUE(process.readAllStandardError().startsWith(
        "error binding to 127.0.0.1:" + QByteArray::number(holder.serverPort()) + ": "));
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

// Switching to user 65534 through setpriv needs root, so the test itself must run as root.
TEST(HelperProgram, RefusesToServeForAnOrdinaryUser)
{
    HelperProcess helper;
    // INVOCATION_ID can be set by anyone: it does not stand for root.
    for (const bool claimsService : { false, true }) {
        const quint16 port = freePort();
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        // The variable may be inherited when the tests themselves run under systemd; the first
        // round needs it absent.
        environment.remove(QStringLiteral("INVOCATION_ID"));
        if (claimsService)
            environment.insert(QStringLiteral("INVOCATION_ID"), QStringLiteral("0123"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("setpriv"),
                      { "--reuid=65534", "--regid=65534", "--clear-groups", helper.helperPath(), "--port",
                        QString::number(port) });
        ASSERT_TRUE(process.waitForFinished(5000));
        // Refusing to serve is a normal end, with exit code 0, so the message on stderr is what
        // tells it apart.
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardError(), "helper: not started by SCM and not elevated, refusing to serve\n");
        // Status 0 means that no HTTP reply came back.
        EXPECT_EQ(sendRaw(port, "GET /ping HTTP/1.1\r\n\r\n", 1000).status, 0);
    }
}
