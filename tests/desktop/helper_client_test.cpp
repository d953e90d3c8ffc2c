// The helper client against the real helper program running the stand-in
// core, and against a loopback server that answers what a test wants.

#include "core/helper/helper_client.h"
#include "core/helper/loopback_listener.h"

#include "support/async_test.h"
#include "support/child_process.h"
#include "support/helper_process.h"
#include "support/log_capture.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The file is closed when the function returns, so a program started afterwards finds the whole
// content.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

/// Answers every request by path with a canned status and body.
class CannedServer : public QTcpServer {
public:
    // Keyed by the path as it stands in the request line; a path without an entry is answered with
    // 404 and an empty body.
    QHash<QByteArray, QPair<int, QByteArray>> replies;
    // Takes connections and requests but never answers, so the client has to end the wait by
    // itself.
    bool silent = false;

    CannedServer()
    {
        // Port 0 lets the system pick a free one; the tests learn it from serverPort().
        listen(QHostAddress(QHostAddress::LocalHost), 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several connections, so the queue is emptied until it
            // returns null.
            while (auto* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray data = socket->readAll();
                    if (silent || !data.contains("\r\n\r\n"))
                        return;
                    // In "GET /ping HTTP/1.1" the second piece between spaces is the path.
                    const QByteArray path = data.split(' ').value(1);
                    const auto [status, body] = replies.value(path, { 404, QByteArray() });
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nServer: other\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes once the pending bytes are written, in keeping with the Connection
                    // header just sent.
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

} // namespace

TEST(HelperClient, DrivesTheRealHelperAndCore)
{
    HelperProcess helper(readFile(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore")));
    writeFile(helper.config(), "{\"log-level\": \"info\"}");
    // The "boom" asked for here is what the log tail is searched for once the core runs.
    writeFile(helper.home() + "/zuvicore-behaviours.json", R"({"printStderrLines": ["level=error msg=\"boom\""]})");
    ASSERT_TRUE(helper.start({}, { { "TOKEN", QString() } }));

    HelperClient client;
    client.setPort(helper.port());
    client.setHomeDir(helper.home());
    client.setCorePath(helper.corePath());
    EXPECT_EQ(client.helperAuth(), HelperProcess::kKey);
    EXPECT_TRUE(await(client.pingHelper()));
    EXPECT_EQ(client.lastHelperError(), std::nullopt);

    // A refused start hands the helper's own words to lastStartError; the successful start that
    // follows has to clear them again.
    EXPECT_FALSE(await(client.startCoreByHelper({ "-d", helper.home(), "-x", "1" })));
    EXPECT_EQ(client.lastStartError(), "invalid args: disallowed arg: -x");
    EXPECT_TRUE(await(client.startCoreByHelper({ "-d", helper.home(), "-f", helper.config() })));
    EXPECT_EQ(client.lastStartError(), "");
    // The core's output takes a moment to reach the helper's log, so the tail is polled.
    EXPECT_TRUE(waitUntil([&] { return await(client.helperCoreLogTail()).contains("boom"); }));
    EXPECT_TRUE(await(client.stopCoreByHelper()));

    // Another key: the helper refuses, the check says why.
    client.setCachedHelperAuth(QString(64, u'0'));
    EXPECT_FALSE(await(client.pingHelper()));
    EXPECT_EQ(client.lastHelperError(), "http_403");
    EXPECT_FALSE(await(client.startCoreByHelper({})));
    EXPECT_FALSE(client.lastStartError().isEmpty());
}

TEST(HelperClient, ReasonsOfAFailedCheck)
{
    HelperClient client;
    // The /ping body is compared with the client's own digest of the core, so the replies have to
    // be built from it.
    const QByteArray digest = client.coreSha256().toUtf8();
    struct Case {
        QHash<QByteArray, QPair<int, QByteArray>> replies;
        QString reason; // empty: the check passes
        bool logged = false;
    };
    // The check asks /ping, then /auth, then /version, and a row lists the replies up to the step
    // that ends it. Versions 5 and 6 pass, while 4, 7 and 6.1 do not. A newline is forgiven after
    // the version, but after the digest it makes a token_mismatch.
    const QList<Case> cases {
        { { { "/ping", { 200, digest } }, { "/auth", { 200, "ok" } }, { "/version", { 200, "6\n" } } }, "" },
        { { { "/ping", { 200, digest } }, { "/auth", { 200, "ok" } }, { "/version", { 200, "5" } } }, "" },
        { { { "/ping", { 200, digest } }, { "/auth", { 200, "ok" } }, { "/version", { 200, "4" } } },
          "version_mismatch" },
        { { { "/ping", { 200, digest } }, { "/auth", { 200, "ok" } }, { "/version", { 200, "7" } } },
          "version_mismatch" },
        { { { "/ping", { 200, digest } }, { "/auth", { 200, "ok" } }, { "/version", { 200, "6.1" } } },
          "version_mismatch" },
        { { { "/ping", { 200, digest + "\n" } } }, "token_mismatch" },
        { { { "/ping", { 200, digest } }, { "/auth", { 401, "" } } }, "auth_401" },
        { { { "/ping", { 403, "" } } }, "http_403" },
        { { { "/ping", { 502, "bad   gateway\n" } } }, "http_502", true },
    };
    // The client is shared by the rows, while the server and its port are new for each.
    for (const auto& c : cases) {
        CannedServer server;
        server.replies = c.replies;
        client.setPort(server.serverPort());
        LogCapture log;
        EXPECT_EQ(await(client.pingHelper()), c.reason.isEmpty()) << c.reason.toStdString();
        // A passed check leaves no error, which value_or turns into the empty reason of its row.
        EXPECT_EQ(client.lastHelperError().value_or(QString()), c.reason);
        EXPECT_EQ(log.lines.size(), c.logged ? 1 : 0) << c.reason.toStdString();
        if (c.logged) {
            // The body is logged with its blanks folded, while content-length keeps the 14 bytes
            // as sent: 3 letters, 3 spaces, 7 letters and a newline.
            EXPECT_TRUE(log.lines.value(0).contains("[helper] ping 得到异常应答 status=502 server=\"other\" via=\"\" "
                                                    "content-type=\"\" content-length=\"14\" body=\"bad gateway\""));
        }
    }
    client.setPort(freePort());
    EXPECT_FALSE(await(client.pingHelper()));
    EXPECT_EQ(client.lastHelperError(), "no_listener");
    // A port with a listener that never replies is told apart from one without a listener: "error"
    // against "no_listener".
    CannedServer silent;
    silent.silent = true;
    client.setPort(silent.serverPort());
    EXPECT_FALSE(await(client.pingHelper()));
    EXPECT_EQ(client.lastHelperError(), "error");
}

TEST(HelperClient, TheKeyGoesOnlyToAListenerOfTheHelpersUser)
{
    // An ordinary user takes the helper's port first, with a listener of its
    // own that would read what it is sent.
    const quint16 port = freePort();
    QProcess squatter;
    endWithTestProgram(squatter);
    // Changing to another user needs root. systemd-socket-activate itself holds the listening
    // socket and starts cat when a connection comes in.
    squatter.start(QStringLiteral("setpriv"),
                   { "--reuid=65534", "--regid=65534", "--clear-groups", "systemd-socket-activate", "-l",
                     QStringLiteral("127.0.0.1:%1").arg(port), "cat" });
    // Without this wait the check could run before the port is taken and report no_listener
    // instead.
    ASSERT_TRUE(waitUntil([&] { return loopbackListenerOwner(port).has_value(); }));
    EXPECT_EQ(loopbackListenerOwner(port), std::optional<uid_t>(65534));

    HelperClient client;
    client.setPort(port);
    // The client holds the right key, so the refusal below can come from the owner of the port
    // alone.
    client.setCachedHelperAuth(QString::fromLatin1(HelperProcess::kKey));
    EXPECT_FALSE(await(client.pingHelper()));
    EXPECT_EQ(client.lastHelperError(), QStringLiteral("untrusted_listener"));
    // Starting the core makes the same check of the owner, and its error names the uid.
    EXPECT_FALSE(await(client.startCoreByHelper({})));
    EXPECT_TRUE(client.lastStartError().contains(QStringLiteral("uid 65534"))) << client.lastStartError().toStdString();
    squatter.kill();
    squatter.waitForFinished(3000);

    // A listener on the IPv6 wildcard takes IPv4 connections too; it is
    // found in the IPv6 table and refused all the same.
    QTcpServer dualStack;
    ASSERT_TRUE(dualStack.listen(QHostAddress::AnyIPv6, 0));
    EXPECT_EQ(loopbackListenerOwner(dualStack.serverPort()), std::optional<uid_t>(::geteuid()));
    client.setPort(dualStack.serverPort());
    // The test's own user holds this listener, so the trusted owner is set to a different uid to
    // have it refused.
    client.setTrustedListenerOwner(::geteuid() + 1);
    EXPECT_FALSE(await(client.pingHelper()));
    EXPECT_EQ(client.lastHelperError(), QStringLiteral("untrusted_listener"));
}

TEST(HelperClient, StartStopAndLogReplies)
{
    HelperClient client;
    CannedServer server;
    client.setPort(server.serverPort());
    // Status 200 is not enough: a body like this is taken as the reason of a failure and cut from
    // 1000 to 300 characters.
    server.replies["/start"] = { 200, QByteArray(1000, 'r') };
    EXPECT_FALSE(await(client.startCoreByHelper({})));
    EXPECT_EQ(client.lastStartError(), QString(300, u'r'));
    // With an empty body the client still has to supply some text of its own.
    server.replies["/start"] = { 400, "" };
    EXPECT_FALSE(await(client.startCoreByHelper({})));
    EXPECT_FALSE(client.lastStartError().isEmpty());
    server.replies["/start"] = { 202, "later" };
    EXPECT_FALSE(await(client.startCoreByHelper({})));
    EXPECT_EQ(client.lastStartError(), "HTTP 202: later");

    // Stopping looks at the body too, so a 200 with an unexpected one is a failure.
    server.replies["/stop"] = { 200, "x" };
    EXPECT_FALSE(await(client.stopCoreByHelper()));

    // Each entry is followed by a line with a space and an empty one. Blank lines are dropped
    // before the last 30 are taken, so 45 entries leave 16 to 45; counted with the blanks, about
    // ten entries would remain.
    QByteArray logs;
    for (int i = 1; i <= 45; ++i)
        logs += "line " + QByteArray::number(i) + "\n \n\n";
    server.replies["/logs"] = { 200, logs };
    const QString tail = await(client.helperCoreLogTail());
    EXPECT_EQ(tail.split('\n').size(), 30);
    EXPECT_TRUE(tail.startsWith("line 16\n"));
    EXPECT_TRUE(tail.endsWith("line 45"));
    // A failed request gives an empty tail, not the body of the error.
    server.replies["/logs"] = { 500, "x" };
    EXPECT_EQ(await(client.helperCoreLogTail()), "");
}

TEST(HelperClient, KeyFileAndLegacyKey)
{
    QTemporaryDir home;
    HelperClient client;
    client.setHomeDir(home.path());
    // The default key is the last resort: a key set with setCachedHelperAuth comes first, then the
    // key file, and a file with nothing but blanks counts as holding no key.
    client.setDefaultKey("legacy");
    EXPECT_FALSE(client.hasHelperAuthMarker());
    EXPECT_EQ(client.helperAuth(), "legacy");
    writeFile(client.helperAuthPath(), " \n");
    EXPECT_EQ(client.helperAuth(), "legacy");
    EXPECT_FALSE(client.adoptLegacyHelperAuthMarker()); // an existing file, even blank, stays
    EXPECT_EQ(readFile(client.helperAuthPath()), " \n");
    // The newline at the end of the file is not part of the key.
    writeFile(client.helperAuthPath(), "k\n");
    EXPECT_EQ(client.helperAuth(), "k");
    client.setCachedHelperAuth("installing");
    EXPECT_EQ(client.helperAuth(), "installing");

    QFile::remove(client.helperAuthPath());
    EXPECT_TRUE(client.adoptLegacyHelperAuthMarker());
    EXPECT_EQ(readFile(client.helperAuthPath()), "legacy");
    // Qt keeps the permissions of group and others in the two lowest hex digits, so the mask
    // checks that neither has access to the key.
    EXPECT_EQ(QFile(client.helperAuthPath()).permissions() & 0x0077, 0);
    QFile::remove(client.helperAuthPath());
    // Without a default key there is nothing to adopt, and no file may appear.
    client.setDefaultKey(QString());
    EXPECT_FALSE(client.adoptLegacyHelperAuthMarker());
    EXPECT_FALSE(client.hasHelperAuthMarker());
}
