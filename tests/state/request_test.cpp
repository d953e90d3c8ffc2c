/*
 * Exercises a lookup that asks several IP services at once and takes the first usable answer, with
 * servers on the loopback address playing the services. The path of each URL picks the reply:
 * good, broken, oversized, restless or none. A test sets the services, and the time limit where it
 * matters, before it calls checkIp with a token; it then looks at the result and often at the
 * connections left on the server. The last test checks the parser of the services setting without
 * any server.
 */
#include "state/managers/request.h"
#include "support/async_test.h"
#include "support/loopback_http_fixture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// One loopback server plays every IP-information service; the path picks the
// behaviour.
CannedReply ipService(const SeenRequest& request)
{
    const auto path = request.target;
    // The two good replies name the country in different fields, country_code here and country
    // below, so each parses only when the service is set to the matching form.
    if (path == "/code")
        return { 200, R"({"ip":"203.0.113.7","country_code":"SG","city":"Singapore"})" };
    if (path == "/country")
        return { 200, R"({"ip":"198.51.100.4","country":"JP"})" };
    // The body is a good answer, so the status alone has to make this a failure.
    if (path == "/error")
        return { 500, R"({"ip":"203.0.113.7","country_code":"SG"})" };
    if (path == "/garbage")
        return { 200, "<html>rate limited</html>" };
    if (path == "/empty")
        return { 200, "" };
    // A good answer that goes on and on, announced or not.
    if (path == "/padded")
        return { 200, R"({"ip":"203.0.113.7","country_code":"SG"})" + QByteArray(256 * 1024, ' ') };
    // Blanks without end: the client cannot wait for the body to finish and has to stop by itself.
    if (path == "/endless")
        return { 200, QByteArray(64 * 1024, ' '), false, /*endless=*/true };
    // All other paths, "/hang" among them, get no answer and leave the connection open.
    return { 0, {}, /*hang=*/true };
}

// Never silent for long and never done: every request is redirected to a
// new path after 100 ms, except "/trickle", whose announced body comes one
// byte each 20 ms.
class RestlessPeer : public QTcpServer {
public:
    RestlessPeer()
    {
        // No port is given, so the system picks a free one, and url() reads it back through
        // serverPort().
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }

    int hops = 0;
    int trickled = 0;

private:
    void serve(QTcpSocket* socket)
    {
        // The socket deletes itself when the client leaves. The timers below hang on it, so
        // nothing writes to a socket that is gone.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            // Taken before the new bytes are added, so a request is answered only by the read that
            // completes its head. A head in pieces waits for the rest, and data after it starts no
            // second answer.
            const bool complete = head->contains("\r\n\r\n");
            *head += socket->readAll();
            if (complete || !head->contains("\r\n\r\n"))
                return;
            if (!head->startsWith("GET /trickle ")) {
                // Each redirect leads to a fresh path, "/hop1", "/hop2" and so on, so the client
                // cannot spot a loop by a repeated address.
                const QByteArray next = "/hop" + QByteArray::number(++hops);
                QTimer::singleShot(100, socket, [socket, next] {
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + next
                                  + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                return;
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n");
            auto* drip = new QTimer(socket);
            // sent belongs to this one connection, while trickled adds up over the whole server.
            // At 20 ms a byte, the 400 announced bytes would take 8 s.
            connect(drip, &QTimer::timeout, socket, [this, socket, drip, sent = 0]() mutable {
                socket->write(" ");
                ++trickled;
                if (++sent == 400)
                    drip->stop();
            });
            drip->start(20);
        });
    }
};

class CheckIpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    IpService service(const QString& path, IpAnswerForm form = IpAnswerForm::countryCode) const
    {
        return { m_server.url(QStringLiteral("127.0.0.1"), path), form };
    }

    // Declared before the request object and so destroyed after it: the server is still there
    // while the client shuts down.
    LoopbackHttpServer m_server { ipService };
    Request m_request;
};

} // namespace

TEST_F(CheckIpTest, FirstGoodAnswerWinsAndEndsTheOthers)
{
    // Just one of the four can answer, and it is neither first nor last, so the result cannot
    // depend on a place in the list.
    m_request.setIpServices(
        { service("/hang"), service("/hang"), service("/country", IpAnswerForm::country), service("/hang") });
    CancelToken token;
    const auto result = await(m_request.checkIp(token));

    ASSERT_TRUE(result.isSuccess());
    ASSERT_TRUE(result.data.has_value());
    EXPECT_EQ(result.data->ip(), "198.51.100.4");
    EXPECT_EQ(result.data->countryCode(), "JP");
    EXPECT_TRUE(token.isCancelled()) << "the winner cancels the caller's token";
    EXPECT_TRUE(waitUntil([&] { return m_server.openConnections() == 0; }))
        << "the hanging requests are ended, not left to time out";
    // The winner may end a slower request before it has even reached the server.
    EXPECT_GE(m_server.requests().size(), 1);
    EXPECT_LE(m_server.requests().size(), 4);
    for (const auto& seen : m_server.requests())
        EXPECT_EQ(seen.header("Accept").value_or(""), "application/json");
}

TEST_F(CheckIpTest, EveryServiceFailingIsSuccessWithoutData)
{
    const auto closedPort = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // The probe closes as the lambda returns, which leaves a port where nothing listens, so a
        // connection to it is refused.
        return probe.serverPort();
    }();
    const IpService refused { QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)) };
    const struct {
        const char* name;
        QList<IpService> services;
    } cases[] = {
        { "status, unreadable, empty, refused",
          { service("/error"), service("/garbage"), service("/empty"), refused } },
        // A good body in the other service's form does not parse.
        { "answer in the wrong form", { service("/country"), service("/code", IpAnswerForm::country) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_request.setIpServices(c.services);
        // Each case needs a fresh token, because a lookup can leave its token cancelled, and a
        // cancelled one ends the next lookup at once.
        CancelToken token;
        const auto result = await(m_request.checkIp(token));
        // That no service gave an answer is not an error: the result is a success with neither
        // data nor message. The error type is what a cancelled lookup gets.
        EXPECT_TRUE(result.isSuccess());
        EXPECT_FALSE(result.data.has_value());
        EXPECT_TRUE(result.message.isEmpty());
    }
}

TEST_F(CheckIpTest, OversizedAnswersAreCutOffAsFailures)
{
    // Blanks after a JSON value are allowed, so the padded answer would parse if it were read in
    // full; only its size counts against it.
    m_request.setIpServices({ service("/padded"), service("/endless") });
    CancelToken token;
    const auto result = await(m_request.checkIp(token));
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.data.has_value()) << "an answer past the cap is no answer";
    EXPECT_TRUE(waitUntil([&] { return m_server.openConnections() == 0; }));
    // What the kernel buffered before the client left, not the whole stream.
    EXPECT_LT(m_server.endlessBytesSent(), LoopbackHttpServer::kEndlessCap / 2);
}

TEST_F(CheckIpTest, SilentServicesTimeOutAsFailures)
{
    m_request.setIpServiceTimeout(std::chrono::milliseconds(300));
    m_request.setIpServices({ service("/hang"), service("/error"), service("/hang"), service("/hang") });
    CancelToken token;
    // "/error" fails right away, but the lookup still has to wait for the silent three until their
    // limit of 300 ms has passed.
    const auto result = await(m_request.checkIp(token));
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.data.has_value());
    // The token ends up cancelled even though no service has won.
    EXPECT_TRUE(token.isCancelled());
}

TEST_F(CheckIpTest, APeerThatNeverFallsSilentIsCutOffAtTheDeadline)
{
    RestlessPeer peer;
    m_request.setIpServiceTimeout(std::chrono::milliseconds(300));
    // Both peers keep sending something, so a limit on silence alone would not end them; the 300
    // ms has to cover the request as a whole, redirects included.
    m_request.setIpServices({ { peer.url("/hop0") }, { peer.url("/trickle") } });
    CancelToken token;
    const auto result = await(m_request.checkIp(token));
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.data.has_value());
    // Neither peer is silent for 300 ms at a stretch; left alone, Qt would
    // follow 50 hops (5 s) and read the whole trickle (8 s).
    EXPECT_LT(peer.hops, 20);
    // In 300 ms about 15 bytes arrive at one each 20 ms; the wide bound leaves room for a slow
    // machine.
    EXPECT_LT(peer.trickled, 100);
}

TEST_F(CheckIpTest, CancelledByTheCallerGivesCancelledError)
{
    m_request.setIpServices({ service("/hang"), service("/hang"), service("/error"), service("/hang") });
    CancelToken token;
    auto pending = m_request.checkIp(token);
    // Waits until all four requests have reached the server, so the cancel meets a lookup that is
    // running and not one about to start.
    ASSERT_TRUE(waitUntil([&] { return m_server.requests().size() == 4; }));
    token.cancel();
    const auto result = await(std::move(pending));
    EXPECT_EQ(result.type, ResultType::error);
    EXPECT_EQ(result.message, "cancelled");
    EXPECT_FALSE(result.data.has_value());
    EXPECT_TRUE(waitUntil([&] { return m_server.openConnections() == 0; }));

    CancelToken early;
    // A token cancelled before the call gives the same error as one cancelled midway.
    early.cancel();
    const auto before = await(m_request.checkIp(early));
    EXPECT_EQ(before.type, ResultType::error);
    EXPECT_EQ(before.message, "cancelled");
}

TEST(IpServicesSetting, NamesTheServicesOrRefusesWithAReason)
{
    // Absent or blank: the built-in services.
    for (const char* blank : { "", "  " }) {
        const auto services = Request::ipServicesFromSetting(QString::fromLatin1(blank));
        ASSERT_TRUE(services);
        EXPECT_EQ(services->size(), Request::defaultIpServices().size());
    }

    const auto named = Request::ipServicesFromSetting(QStringLiteral(R"([{"url": "http://localhost:8080/ip/json"},
                          {"url": "https://ip.example/info", "answer": "country"}])"));
    ASSERT_TRUE(named);
    ASSERT_EQ(named->size(), 2);
    EXPECT_EQ(named->at(0).url, QUrl(QStringLiteral("http://localhost:8080/ip/json")));
    // The first entry has no "answer" field and falls back to the country code form; the second
    // names its form.
    EXPECT_EQ(named->at(0).form, IpAnswerForm::countryCode);
    EXPECT_EQ(named->at(1).form, IpAnswerForm::country);

    // Each of the nine entries is well formed, so only their number can be the reason for refusing
    // the list.
    const QString nine = [] {
        QStringList entries;
        for (int i = 0; i < 9; ++i)
            entries << QStringLiteral(R"({"url": "https://ip%1.example/"})").arg(i);
        return u'[' + entries.join(u',') + u']';
    }();
    // Each text breaks a different rule, from the JSON itself through the shape of the list to the
    // address and form of an entry.
    const struct {
        const char* name;
        QString text;
    } refused[] = {
        { "not JSON", QStringLiteral("https://ipapi.co/json/") },
        { "empty list", QStringLiteral("[]") },
        { "not a list", QStringLiteral(R"({"url": "https://ip.example/"})") },
        { "a bare text entry", QStringLiteral(R"(["https://ip.example/"])") },
        { "file address", QStringLiteral(R"([{"url": "file:///etc/passwd"}])") },
        { "no host", QStringLiteral(R"([{"url": "http:///ip"}])") },
        { "relative", QStringLiteral(R"([{"url": "/ip/json"}])") },
        { "unknown form", QStringLiteral(R"([{"url": "https://ip.example/", "answer": "geo"}])") },
        { "too many", nine },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QString error;
        // A refusal has to give no list and also fill in the reason; the earlier calls leave out
        // the error pointer, which is optional.
        EXPECT_FALSE(Request::ipServicesFromSetting(c.text, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
