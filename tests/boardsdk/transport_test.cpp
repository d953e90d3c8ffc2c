// The transport against answers that are slow, redirected, oversized or
// hostile, with the default time-outs where they matter.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "boardsdk/http_service.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

const QString kPanelAnswerPath = QStringLiteral("/passport/auth/token2Login?verify=nothing");

/// A transport with the default time-outs (connect 10 s, receive 30 s).
std::shared_ptr<HttpService> serviceWithDefaults(const QString& baseUrl, HttpService::NextUrlProvider next = {})
{
    HttpService::Options options;
    options.baseUrl = baseUrl;
    options.apiPrefix = QStringLiteral("/api/v1");
    options.nextUrlProvider = std::move(next);
    options.tokenManager = std::make_shared<TokenManager>();
    return await(HttpService::create(std::move(options)));
}

// The delay of 12 seconds lies between the two default limits: past the 10 for connecting, well
// within the 30 for receiving. A connect timer left running after the connection is up would end
// this request.
TEST(TransportTimers, GetAnsweredAfterTheConnectTimeOutSucceeds)
{
    // The connection is up at once; the panel takes longer than the connect
    // time-out to answer, which is the receive time-out's business.
    test::SimPanel panel({ "--mode", "slow", "--delay-ms", "12000" });
    int asked = 0;
    // The transport asks this provider for another address when it gives one up. It has none to
    // offer and only counts the questions, so any call shows up in asked.
    auto service = serviceWithDefaults(panel.url(), [&]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return std::nullopt;
    });
    const Json answer = await(service->getRequest(QStringLiteral("/guest/comm/config")));
    EXPECT_EQ(answer.value("success", false), true);
    EXPECT_EQ(asked, 0) << "a working address is not given up";
    EXPECT_EQ(panel.panelRequests(), 1) << "the GET is not repeated";
}

/// A loopback address that swallows connection attempts: its listener's
/// queue is full and never accepted from, so further handshakes go unanswered.
class BlackHole {
public:
    // The order matters: bind and listen first, then read the port back, then fill the queue, and
    // only then let a test connect.
    BlackHole()
    {
        // The port stays 0 from the zero initialisation, so the system picks a free one.
        // getsockname() writes it into the same structure, which the fillers then use as their
        // target.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // More connections than a queue of length zero takes. The sockets do not block, because a
        // connect() that is never answered would otherwise hang the constructor.
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Gives the fillers' handshakes time to occupy the queue before the first real attempt
        // arrives.
        test::spin(std::chrono::milliseconds(200));
    }
    // The descriptors are plain numbers owned by this object. A copy would close them a second
    // time, so it must not be copied.
    ~BlackHole()
    {
        for (const int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    QString url(const QString& scheme) const { return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port); }

private:
    int m_listener = -1;
    int m_fillers[3] {};
    int m_port = 0;
};

TEST(TransportTimers, EveryRequestToAnUnreachableAddressIsAConnectTimeOut)
{
    // The first GET's connection attempt lingers in the HTTP client after the
    // time-out; a POST to the same address waits behind it without starting a
    // connection of its own. It was never sent, so it may move to another
    // address like the GET, instead of ending as a receive time-out.
    for (const char* scheme : { "http", "https" }) {
        // Both peers are made anew for each scheme, so the second round does not start with what
        // the first left behind.
        BlackHole hole;
        test::SimPanel good;
        // One entry per question. The empty one makes the provider offer nothing to the GET, which
        // therefore fails; the POST's question then gets the working panel. After that the list is
        // empty and the answer is nothing again.
        QStringList candidates { QString(), good.url() };
        auto service = test::makeService(
            hole.url(QString::fromLatin1(scheme)), false, [&]() -> QCoro::Task<std::optional<QString>> {
                const QString next = candidates.isEmpty() ? QString() : candidates.takeFirst();
                co_return next.isEmpty() ? std::nullopt : std::optional(next);
            });
        EXPECT_THROW(await(service->getRequest(QStringLiteral("/guest/comm/config"))), NetworkException) << scheme;
        try {
            await(service->postRequest(QStringLiteral("/passport/auth/login"),
                                       Json { { "email", "demo@kestivo.test" }, { "password", "wrong" } }));
            // The specific type must be caught first. An ApiException here is the working panel
            // refusing the wrong password, and so the proof that the POST arrived; any other SDK
            // error means that it did not.
            ADD_FAILURE() << scheme;
        } catch (const ApiException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("邮箱或密码错误")) << scheme << " the POST reached the other panel";
        } catch (const BoardException& e) {
            ADD_FAILURE() << scheme << ": " << e.message().toStdString();
        }
        // The move lasts: the service stays on the address that answered.
        EXPECT_EQ(service->currentBaseUrl(), good.url()) << scheme;
    }
}

// Gives each test a token manager that already holds a token, so a request that carries it can be
// told from one that does not.
class TransportRedirects : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage = std::make_shared<test::MemoryTokenStorage>();
        // The storage is set before the token is saved, so the token goes into memory. It is
        // process-wide, hence the reset in TearDown.
        TokenManager::setStorage(storage);
        tokens = std::make_shared<TokenManager>();
        await(tokens->saveToken(QStringLiteral("secret-token")));
    }
    void TearDown() override { TokenManager::setStorage(nullptr); }

    std::shared_ptr<test::MemoryTokenStorage> storage;
    std::shared_ptr<TokenManager> tokens;
};

TEST_F(TransportRedirects, AnotherOriginGetsNeitherTokenNorPassword)
{
    test::SimPanel panel;
    test::SimPanel elsewhere;
    auto service = test::makeService(panel.url(), false, {}, {}, tokens);
    // An absolute address on the other panel's port: the host is the same, but a different port
    // already makes it another origin.
    const Json moved { { "Location", (elsewhere.url() + "/api/v1/user/info").toStdString() } };
    panel.stub(QStringLiteral("/user/info"), Json::object(), 302, moved);
    try {
        await(service->getRequest(QStringLiteral("/user/info")));
        FAIL() << "a redirect to another origin is not followed";
    } catch (const ApiException& e) {
        // The caller gets the redirect's own status, as an error answer of the panel.
        EXPECT_EQ(e.code(), 302);
    }

    // 307 asks the client to repeat the same method and body, so following it would hand the
    // password to the other panel.
    const Json login { { "Location", (elsewhere.url() + "/api/v1/passport/auth/login").toStdString() } };
    panel.stub(QStringLiteral("/passport/auth/login"), Json::object(), 307, login);
    // Taken before the sign-in, so the check below counts only what the sign-in adds to the
    // earlier GET.
    const int before = panel.panelRequests();
    // Even marked "_replay_safe" the POST is neither carried over to the other origin nor sent a
    // second time to this one.
    EXPECT_THROW(await(service->postRequest(QStringLiteral("/passport/auth/login"),
                                            Json { { "email", "demo@kestivo.test" }, { "password", "pw" } },
                                            Json { { "_replay_safe", true } })),
                 ApiException);
    EXPECT_EQ(panel.panelRequests(), before + 1) << "the POST went out once";
    EXPECT_EQ(elsewhere.panelRequests(), 0) << "nothing reached the other origin";
}

TEST_F(TransportRedirects, SameOriginRedirectIsFollowedWithTheToken)
{
    test::SimPanel panel;
    auto service = test::makeService(panel.url(), false, {}, {}, tokens);
    // A location without scheme and host is resolved against the panel's own address, so it stays
    // on the same origin.
    const Json moved { { "Location", "/api/v1/guest/comm/config" } };
    panel.stub(QStringLiteral("/user/old-config"), Json::object(), 301, moved);
    const Json answer = await(service->getRequest(QStringLiteral("/user/old-config")));
    EXPECT_TRUE(answer.at("data").is_object());
    // The panel's record of the final route shows that the token went along to the new location.
    EXPECT_EQ(panel.lastRequest(QStringLiteral("/guest/comm/config")).value("authorization", ""), "secret-token");

    // A chain of them too, and a loop ends as an error status without moving away.
    panel.stub(QStringLiteral("/user/a"), Json::object(), 302, Json { { "Location", "/api/v1/user/b" } });
    // Together with the stub above, which is still active, this makes three hops: a to b, b to
    // old-config, old-config to the config route.
    panel.stub(QStringLiteral("/user/b"), Json::object(), 302, Json { { "Location", "/api/v1/user/old-config" } });
    EXPECT_TRUE(await(service->getRequest(QStringLiteral("/user/a"))).at("data").is_object());
    // The route points to itself, so following has to stop by a limit. What the caller then sees
    // is the last redirect's status.
    panel.stub(QStringLiteral("/user/loop"), Json::object(), 302, Json { { "Location", "/api/v1/user/loop" } });
    try {
        await(service->getRequest(QStringLiteral("/user/loop")));
        FAIL() << "a redirect loop has no answer";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), 302);
    }
    EXPECT_EQ(service->currentBaseUrl(), panel.url());
}

/// A panel that moves its sign-in to another path of its own with the given
/// status (a small body included) and answers there. It counts the copies of
/// the password it takes in per path, over every connection and request.
class MovingSignIn {
public:
    // An unusual string, so counting it in the raw bytes finds the password and nothing else.
    static constexpr const char* kPassword = "pw-7f3a9c";
    static constexpr const char* kOldPath = "/api/v1/passport/auth/login";
    static constexpr const char* kNewPath = "/api/v1/passport/auth/login-moved";

    explicit MovingSignIn(int status)
        : m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each connection has a buffer of its own, kept alive by the lambda, because a
                // request may arrive in pieces over several reads.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int copiesAt(const QByteArray& path) const { return m_copies.value(path); }

private:
    // Takes complete requests off the front of the buffer and answers each. An incomplete one
    // stays in the buffer and is looked at again, from its start, when more bytes come. The loop
    // handles several requests that arrived in one read.
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // A request without the header has no body, so the length stays 0.
            qsizetype length = 0;
            for (const QByteArray& line : buffer.left(headEnd).split('\n')) {
                // The name with its colon is 15 characters long, which is where the value starts.
                // Trimming also removes the carriage return left by splitting at the line feed.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 is the blank line that ends the head: a head of 100 bytes and a body of 60
            // make 164.
            const qsizetype total = headEnd + 4 + length;
            if (buffer.size() < total)
                return;
            const QByteArray request = buffer.left(total);
            buffer.remove(0, total);
            // The second word of the request line without its query: "POST /a?b=1 HTTP/1.1" gives
            // "/a".
            const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1).split('?').first();
            // Counts over head and body alike and adds up over the object's life, so a repeated
            // request shows as a higher number.
            m_copies[path] += int(request.count(kPassword));
            const QByteArray body = path == kOldPath ? QByteArray("moved") : QByteArray(R"({"data":{"signed":true}})");
            QByteArray answer = path == kOldPath
                ? "HTTP/1.1 " + QByteArray::number(m_status) + " Moved\r\nLocation: " + kNewPath + "\r\n"
                : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
            // The length is exact and the connection is left open, so the client may send its next
            // request over the same one.
            answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
            socket->write(answer);
        }
    }

    QTcpServer m_server;
    int m_status;
    QHash<QByteArray, int> m_copies;
};

TEST_F(TransportRedirects, SameOriginRedirectOfASignInResendsThePasswordOnce)
{
    // The body goes to the new location exactly once, and every try succeeds:
    // a race shows as a lost or doubled body in one of many tries.
    for (const int status : { 307, 308 }) {
        // One panel serves all 20 tries of a status, so its counts keep growing with them.
        MovingSignIn panel(status);
        for (int attempt = 1; attempt <= 20; ++attempt) {
            // Each try starts with a new transport, so the whole path from first connection to
            // redirected answer is run again.
            auto service = test::makeService(panel.url(), false, {}, {}, tokens);
            try {
                const Json answer = await(service->postRequest(
                    QStringLiteral("/passport/auth/login"),
                    Json { { "email", "demo@kestivo.test" }, { "password", MovingSignIn::kPassword } },
                    Json { { "_replay_safe", true } }));
                EXPECT_EQ(answer.at("data").value("signed", false), true) << status << " try " << attempt;
            } catch (const BoardException& e) {
                ADD_FAILURE() << status << " try " << attempt << ": " << e.message().toStdString();
            }
            // After n tries each path must have seen the password n times. One fewer is a lost
            // body, one more a doubled one. The loop stops at the first mismatch because every
            // later count would be off as well.
            ASSERT_EQ(panel.copiesAt(MovingSignIn::kOldPath), attempt) << status << " try " << attempt;
            ASSERT_EQ(panel.copiesAt(MovingSignIn::kNewPath), attempt) << status << " try " << attempt;
        }
    }
}

// The parameter is passed on to dispose(): true lets running requests finish, false cuts them off.
// Each case starts signed in against a panel of its own.
class SdkDispose : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        storage = std::make_shared<test::MemoryTokenStorage>();
        TokenManager::setStorage(storage);
        panel = std::make_unique<test::SimPanel>();
        test::initSdk(panel->url(), QStringLiteral("v2board"));
        ASSERT_TRUE(
            await(sdk.loginWithCredentials(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"))));
    }
    void TearDown() override
    {
        sdk.dispose();
        TokenManager::setStorage(nullptr);
    }

    std::shared_ptr<test::MemoryTokenStorage> storage;
    std::unique_ptr<test::SimPanel> panel;
    BoardSDK& sdk = BoardSDK::instance();
};

TEST_P(SdkDispose, RequestsInFlightOutliveTheApiObjects)
{
    const bool graceful = GetParam();
    // Set after SetUp's sign-in, which therefore runs at full speed. The 500 ms keep the request
    // below under way while the SDK is disposed and built again.
    panel->control(QStringLiteral("/_sim/mode?set=slow&delay_ms=500"));
    bool finished = false;
    bool answered = false;
    // The lambda is called at once and its object is gone after this statement, while the
    // coroutine goes on. What it needs is therefore passed as parameters, which live in the
    // coroutine's frame; captures would dangle. The two flags belong to the test, which waits for
    // them.
    auto request = [](UserApi& api, bool* finished, bool* answered) -> QCoro::Task<> {
        try {
            const UserModel user = co_await api.getUserInfo();
            *answered = user.email == QStringLiteral("demo@kestivo.test");
        } catch (const BoardException&) { }
        *finished = true;
    }(sdk.user(), &finished, &answered);
    // The account layer's rebuild: dispose, then initialise again at once.
    sdk.dispose(graceful);
    // initSdk() disposes once more before it initialises, so a graceful request has to survive
    // that call too. The kind also changes, which makes the new SDK a different one from that
    // which sent the request.
    test::initSdk(panel->url(), QStringLiteral("xboard"));
    // A request that was cut must still end, with an exception that the coroutine swallows. One
    // that never resumed would fail here after ten seconds.
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(10)));
    EXPECT_EQ(answered, graceful) << "a graceful dispose lets the request finish; an immediate one cuts it";
    // Gives leftover events of the old objects a chance to run while the test is still active.
    test::spin(std::chrono::milliseconds(50));
}

// The names appear in the test output in place of the bare parameter index.
INSTANTIATE_TEST_SUITE_P(Both, SdkDispose, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("graceful") : std::string("atOnce"); });

/// Answers every connection with a body of the given size, with or without
/// declaring its length, written as fast as the peer reads it; counts what it sent.
class EndlessAnswer {
public:
    EndlessAnswer(qint64 size, bool declared)
        : m_size(size)
        , m_declared(declared)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                // The request may come in more than one read, but the head must go out once.
                // Everything after it is driven by bytesWritten.
                if (m_started)
                    return;
                m_started = true;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n");
                // Without a declared length the body ends only when the connection closes, so the
                // client cannot know the size beforehand.
                if (m_declared)
                    socket->write("Content-Length: " + QByteArray::number(m_size) + "\r\n");
                socket->write("\r\n");
                // Each time the socket has passed bytes on, feed() tops it up. The direct call
                // after this starts the cycle.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
                feed(socket);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                // Lets the test wait for the end of the connection, whichever side closes it.
                closed = true;
                socket->deleteLater();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    qint64 sent = 0;
    bool closed = false;

private:
    void feed(QTcpSocket* socket)
    {
        static const QByteArray chunk(64 * 1024, '1');
        // At most about four chunks, 256 KiB, wait in the socket, so memory stays small and sent
        // stays close to what the peer has really taken in. Without this bound the whole answer
        // would be queued at once and sent would say nothing about the peer.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size()
               && sent < m_size) {
            // Nothing written means that the socket takes no more; going on would loop without
            // progress.
            const qint64 written = socket->write(chunk);
            if (written <= 0)
                return;
            sent += written;
        }
        // The bytes still waiting are sent before the connection closes. The 400 MiB used below
        // are exactly 6400 chunks, so the total matches the declared length.
        if (sent >= m_size)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    qint64 m_size;
    bool m_declared;
    bool m_started = false;
};

TEST(TransportHostileAnswers, HugeAnswerIsCutOffWithAClearError)
{
    // A declared length can be judged from the head alone, an undeclared one only by counting what
    // arrives. Both must end in the same kind of error.
    for (const bool declared : { false, true }) {
        EndlessAnswer huge(400LL * 1024 * 1024, declared);
        auto service = test::makeService(huge.url());
        try {
            await(service->getRequest(QStringLiteral("/user/server/fetch")));
            ADD_FAILURE() << "a 400 MB answer is not taken in";
        } catch (const NetworkException& e) {
            // The message has to name the size in MB and stay short, so nothing of the body can be
            // quoted in it.
            EXPECT_TRUE(e.message().contains(QStringLiteral("MB"))) << e.message().toStdString();
            EXPECT_LT(e.message().size(), 100);
            // The error reaches the caller once the cap is passed, not when the peer is done.
            EXPECT_LT(huge.sent, 64LL * 1024 * 1024) << "declared: " << declared;
        }
        // The transport must really drop the connection instead of reading on in the background.
        // Waiting also keeps the peer alive until its socket is done.
        ASSERT_TRUE(test::waitUntil([&] { return huge.closed; }, std::chrono::seconds(30)));
    }
}

/// Answers every request with the given bytes and closes the connection.
class FixedAnswer {
public:
    explicit FixedAnswer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                socket->write(m_answer);
                // Closes only after the queued bytes have gone out, so the client gets the full
                // answer and then the end of the connection.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
};

TEST(TransportHostileAnswers, AnswerThatFailsWhileArrivingIsNoAnswer)
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
    // These 27 bytes are complete, valid JSON under a status of 200. Only the transfer error tells
    // that the answer is not to be believed, so a transport that looked at the body alone would
    // accept it.
    const QByteArray body = R"({"data":{"plan":"premium"}})";
    const QList<QByteArray> answers {
        // Cut off before its declared length.
        head + "Content-Length: 500\r\n\r\n" + body,
        // Declared compressed, but not: the HTTP client cannot decompress it.
        head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
    };
    for (const QByteArray& answer : answers) {
        FixedAnswer peer(answer);
        auto service = test::makeService(peer.url());
        // The empty NetworkException handler is the passing case. An answer, or another SDK error,
        // means that the damaged transfer was taken for something the panel said.
        try {
            const Json got = await(service->getRequest(QStringLiteral("/user/info")));
            ADD_FAILURE() << "taken as an answer: " << got.dump();
        } catch (const NetworkException&) {
        } catch (const BoardException& e) {
            ADD_FAILURE() << "read as the panel's answer: " << e.message().toStdString();
        }
    }
}

TEST(TransportHostileAnswers, DeeplyNestedAnswerIsRefused)
{
    test::SimPanel panel;
    auto service = test::makeService(panel.url());
    // 200,000 levels deep, closed properly: the brackets match, so the depth is the only thing to
    // object to.
    const std::string nested = std::string(200000, '[') + std::string(200000, ']');
    // Given as text, the body goes out as raw brackets and not as a quoted JSON string.
    panel.stub(QStringLiteral("/guest/comm/config"), Json(nested));
    try {
        await(service->getRequest(QStringLiteral("/guest/comm/config")));
        FAIL() << "400 KB of brackets is no answer";
    } catch (const BoardException& e) {
        // The exact text shows that the depth itself was recognised, not some general parse error.
        EXPECT_EQ(e.message(), QStringLiteral("面板的答复嵌套过深,已拒收"));
    }
    // The same as an error answer, where the message would be looked for.
    panel.stub(QStringLiteral("/guest/comm/config"), Json(nested), 500);
    // Only the general type is checked here, since the refusal may be reported differently for an
    // error status.
    EXPECT_THROW(await(service->getRequest(QStringLiteral("/guest/comm/config"))), BoardException);
}

// The counterpart to the refusals above. This answer is flat, and with well over half a megabyte
// it is larger than the nested one, so neither size nor length of a list may be mistaken for a
// hostile answer.
TEST(TransportHostileAnswers, LargeAnswerWithinTheCapIsRead)
{
    test::SimPanel panel;
    auto service = test::makeService(panel.url());
    Json nodes = Json::array();
    for (int i = 0; i < 20000; ++i)
        nodes.push_back(Json { { "id", i }, { "name", "node-" + std::to_string(i) } });
    panel.stub(QStringLiteral("/guest/comm/config"), Json { { "data", nodes } });
    const Json answer = await(service->getRequest(QStringLiteral("/guest/comm/config")));
    ASSERT_EQ(answer.at("data").size(), 20000u);
    // The last entry shows that the end of the body arrived too.
    EXPECT_EQ(answer.at("data").at(19999).at("name"), "node-19999");
}

TEST(TransportHostileAnswers, LongPanelMessagesAreShortenedInErrors)
{
    test::SimPanel panel;
    auto service = test::makeService(panel.url());
    // A message of 5000 characters from the panel, far longer than anything fit to be shown.
    panel.stub(QStringLiteral("/guest/comm/config"), Json { { "message", std::string(5000, 'x') } }, 422);
    try {
        await(service->getRequest(QStringLiteral("/guest/comm/config")));
        FAIL();
    } catch (const ApiException& e) {
        // The first 200 characters are kept and the ellipsis marks the cut, 201 in all.
        EXPECT_EQ(e.message(), QString(200, u'x') + QStringLiteral("…"));
    }
}

} // namespace
