// Support chat: the channel choice, the visitor identity and its scripts,
// the loopback page of the browser route and the warm-up.

#include "../config/board_log_capture.h"
#include "account/config/board_config.h"
#include "account/panel/chat_identity.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/loopback_page_server.h"
#include "panel_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

TEST(ChatChannel, TheConfiguredOrderReplacesTheDefaultAndOnlyConfiguredChannelsCount)
{
    ChatChannelSettings s;
    EXPECT_EQ(CustomerServiceHelper::pickActiveChannel(s), std::nullopt);
    s.crispWebsiteId = "crisp-id";
    s.chatwootBaseUrl = "https://chat.example";
    // The chatwoot address has no token beside it, so crisp is the only complete channel here.
    EXPECT_EQ(CustomerServiceHelper::pickActiveChannel(s), "crisp");
    // Crisp stays configured; the choice moves because salesmartly stands ahead of it in the
    // default order.
    s.salesmartlyScriptUrl = "https://ss.example/x.js";
    EXPECT_EQ(CustomerServiceHelper::pickActiveChannel(s), "salesmartly");
    // Chatwoot without a token is not configured.
    s.order = { " CHATWOOT ", "unknown", "Crisp" };
    // The walk passes chatwoot, which lacks its token, then the unknown name, and matches "Crisp"
    // despite its capital.
    EXPECT_EQ(CustomerServiceHelper::pickActiveChannel(s), "crisp");
    s.chatwootWebsiteToken = "token";
    // With the token set, the padded upper-case first entry wins, so names are trimmed and
    // compared without regard to case.
    EXPECT_EQ(CustomerServiceHelper::pickActiveChannel(s), "chatwoot");
    s = {};
    s.order = { "crisp", "chatwoot" };
    s.salesmartlyScriptUrl = "https://ss.example/x.js";
    // A configured order is not topped up from the default: salesmartly is configured but
    // unlisted, and the two listed channels have no values.
    EXPECT_EQ(CustomerServiceHelper::pickActiveChannel(s), std::nullopt);
}

TEST(ChatIdentityRules, IdentityAttributesAndBalance)
{
    // Amounts are in cents and lose trailing zeros: 1990 gives 19.9 rather than 19.90, 2000 gives
    // 20, and 5 keeps its leading zeros as 0.05.
    EXPECT_EQ(formatYuan(1990), "¥19.9");
    EXPECT_EQ(formatYuan(2000), "¥20");
    EXPECT_EQ(formatYuan(1999), "¥19.99");
    EXPECT_EQ(formatYuan(5), "¥0.05");

    ChatIdentitySources sources;
    EXPECT_FALSE(buildChatIdentity(sources));
    // An address of blanks counts as no address, so there is still no identity.
    sources.sessionEmail = "  ";
    EXPECT_FALSE(buildChatIdentity(sources));
    // Without an identity the builders return an empty script or nothing, not a script with empty
    // values in it.
    EXPECT_EQ(chatwootIdentityJs(std::nullopt), "");
    EXPECT_EQ(crispIdentityJs(std::nullopt), "");
    EXPECT_FALSE(buildSalesmartlyLoginInfo(std::nullopt));

    // No subscription record: e-mail and balance only.
    sources.sessionEmail = "session@example.com";
    // When both addresses are known, the user's wins over the session's.
    sources.userEmail = "user@example.com";
    sources.balanceCents = 1990;
    auto identity = buildChatIdentity(sources);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->email, "user@example.com");
    EXPECT_EQ(identity->description(), "余额:¥19.9");
    // The balance is the one attribute; the e-mail travels as the identity itself and is not
    // repeated in the list.
    EXPECT_EQ(identity->attributes().size(), 1);

    sources.hasSubscription = true;
    sources.planName = "Pro";
    sources.expiry = QDate(2027, 3, 5);
    // The used share is 0.25, so 1 - 0.25 shows as 75.0%; the size text loses its inner space,
    // "75.0 GB" becoming "75.0GB".
    sources.traffic = TrafficFigures { 100, 0.25, "75.0 GB" };
    identity = buildChatIdentity(sources);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->description(), "套餐:Pro | 到期:2027/3/5 | 余额:¥19.9 | 剩余流量:75.0GB (75.0%)");
    const QList<std::pair<QString, QString>> expected {
        { "plan", "Pro" }, { "expiry", "2027/3/5" }, { "balance", "¥19.9" }, { "remaining", "75.0GB (75.0%)" }
    };
    // Lists are compared in order, so plan, expiry, balance, remaining is a fixed sequence, the
    // same as in the description.
    EXPECT_EQ(identity->attributes(), expected);
    const Json info = *buildSalesmartlyLoginInfo(identity);
    // The dump is compared as text, which makes key order part of the check. The second raw string
    // needs its x delimiter because the text contains a closing parenthesis followed by a quote,
    // which would end a plain raw string early.
    EXPECT_EQ(info.dump(),
              R"({"user_id":"user@example.com","user_name":"user@example.com","email":"user@example.com",)"
              R"x("description":"套餐:Pro | 到期:2027/3/5 | 余额:¥19.9 | 剩余流量:75.0GB (75.0%)"})x");

    // A total of 0 gives no remaining traffic; a share past 1 clamps to 0.
    sources.traffic = TrafficFigures { 0, 0, "0 B" };
    EXPECT_FALSE(buildChatIdentity(sources)->remaining);
    sources.traffic = TrafficFigures { 10, 1.5, "0 B" };
    EXPECT_EQ(buildChatIdentity(sources)->remaining, "0B (0.0%)");
}

TEST(ChatIdentityRules, ValuesCannotBreakOutOfTheScripts)
{
    // Writing the slash as \/ leaves the string's value unchanged for JavaScript but hides the end
    // tag from the HTML parser. U+2028 is escaped because older JavaScript engines treat it as a
    // line break inside a literal.
    EXPECT_EQ(jsStringLiteral(QStringLiteral("a\"b</script>\n\u2028")), "\"a\\\"b<\\/script>\\n\\u2028\"");

    ChatIdentity identity;
    // The %1 must come through as text; a script put together with QString::arg could take it for
    // a placeholder and fill it with the next value.
    identity.email = QStringLiteral("x%1\"'</script>@example.com");
    identity.plan = QStringLiteral("P\u2029lan");
    const QString chatwoot = chatwootIdentityJs(identity);
    // The call sits behind a test for window.$chatwoot, so running the script on a page without
    // the widget does nothing.
    EXPECT_TRUE(chatwoot.startsWith("try { if (window.$chatwoot) { window.$chatwoot.setUser("));
    EXPECT_TRUE(
        chatwoot.contains(R"(setUser("x%1\"'<\/script>@example.com", {"email": "x%1\"'<\/script>@example.com")"))
        << chatwoot.toStdString();
    EXPECT_TRUE(chatwoot.contains(R"(setCustomAttributes({"plan":"P\u2029lan"}))")) << chatwoot.toStdString();
    EXPECT_FALSE(chatwoot.contains("</script"));
    const QString crisp = crispIdentityJs(identity);
    EXPECT_TRUE(crisp.contains(R"(["set","user:nickname",["x%1\"'<\/script>@example.com"]])")) << crisp.toStdString();
    // Session data is a list of pairs inside the argument list, hence the deep nesting of
    // brackets.
    EXPECT_TRUE(crisp.contains(R"(["set","session:data",[[["plan","P\u2029lan"]]]])")) << crisp.toStdString();
    // The condition holds for tries 0 to 39, which bounds the script's retries.
    EXPECT_TRUE(crisp.contains("tries++<40"));
    EXPECT_FALSE(crisp.contains(QChar(0x2029)));
}

/// The server runs on this thread, so the request waits in an event loop.
QByteArray rawRequest(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    QByteArray reply;
    QEventLoop loop;
    // The handlers are connected before connectToHost, so no signal can be missed.
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // A refused connection never reaches the disconnected signal, so the error has to end the loop
    // too. The reply is then empty, which callers read as "nobody answered".
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    // A peer that neither answers nor closes cannot hang the test. With the loop as context
    // object, a timer still pending when the function returns is dropped with it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    // Picks up bytes that arrived with the close, after the last readyRead was handled.
    return reply + socket.readAll();
}

TEST(LoopbackPage, ServesOnlyThisMachinesOwnHost)
{
    LoopbackPageServer server("<p>page</p>");
    const auto port = server.listen();
    ASSERT_TRUE(port);
    const QByteArray p = QByteArray::number(*port);
    const QByteArray ok = rawRequest(*port, "GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n");
    EXPECT_TRUE(ok.startsWith("HTTP/1.1 200 OK\r\n")) << ok.toStdString();
    EXPECT_TRUE(ok.contains("Cache-Control: no-cache\r\n"));
    EXPECT_TRUE(ok.contains("Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(ok.endsWith("<p>page</p>"));
    EXPECT_TRUE(rawRequest(*port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n").startsWith("HTTP/1.1 200"));

    // The Host header must be present once, name this machine and carry the port. The rows break
    // this in turn: a foreign name, no port, no header, and a second header after a valid one.
    const QByteArray forbidden[] = {
        "GET / HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\nHost: evil.example\r\n\r\n",
    };
    for (const QByteArray& request : forbidden) {
        const QByteArray reply = rawRequest(*port, request);
        EXPECT_TRUE(reply.startsWith("HTTP/1.1 403 Forbidden")) << request.toStdString();
        EXPECT_FALSE(reply.contains("page")) << request.toStdString();
    }
    // A header of 9000 bytes outgrows the limit on the request head. The request has no Host
    // either, so 431 instead of 403 shows that size is judged first.
    EXPECT_TRUE(
        rawRequest(*port, "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n").startsWith("HTTP/1.1 431"));
}

TEST(LoopbackPage, SilentConnectionsHoldTheirPlaceOnlyUntilTheHeadLimit)
{
    LoopbackPageServer server("<p>page</p>");
    const auto port = server.listen();
    ASSERT_TRUE(port);
    const QByteArray request = "GET / HTTP/1.1\r\nHost: localhost:" + QByteArray::number(*port) + "\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    int closed = 0;
    for (int i = 0; i < LoopbackPageServer::kMaxConnections; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        QObject::connect(silent.back().get(), &QTcpSocket::disconnected, [&closed] { ++closed; });
        silent.back()->connectToHost(QHostAddress::LocalHost, *port);
    }
    // Every place is taken: one more is turned away without an answer.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(silent.begin(), silent.end(),
                           [](const auto& s) { return s->state() == QAbstractSocket::ConnectedState; });
    }));
    // A client can count as connected before the server has accepted it, so one more round of
    // events lets the server take in what is pending before the extra request.
    QCoreApplication::processEvents();
    // rawRequest returns empty when the server closes the connection without writing.
    EXPECT_EQ(rawRequest(*port, request), QByteArray());
    // The silent ones are cut off, and their places serve again.
    ASSERT_TRUE(test::waitUntil([&] { return closed == LoopbackPageServer::kMaxConnections; }, 20s));
    EXPECT_TRUE(rawRequest(*port, request).startsWith("HTTP/1.1 200"));
}

class CustomerServiceTest : public test::PanelFixture {
protected:
    // The hooks are static and capture the test's locals by reference, so they are cleared before
    // anything else can call them. The server life goes back to 30 s for the tests that follow.
    void TearDown() override
    {
        CustomerServiceHelper::openExternal = nullptr;
        CustomerServiceHelper::webViewAvailable = nullptr;
        CustomerServiceHelper::showChatPanel = nullptr;
        CustomerServiceHelper::browserServerLife = 30s;
        PanelFixture::TearDown();
    }
    void setContact(const Json& contact)
    {
        oss.setCustom(Json {
            { "panelType", "v2board" },
            { "panels",
              { { "v2board", Json::array({ { { "url", oss.url().toStdString() }, { "description", "p" } } }) } } },
            { "contact", contact } });
        configure();
        await(BoardConfig::refresh());
    }
};

TEST_F(CustomerServiceTest, SalesSmartlyOpensInTheBrowserThroughAShortLivedLoopbackPage)
{
    setContact(Json { { "salesmartly_token", "https://ss.example/chat.js?a=1&b=\"2\"" } });
    ASSERT_TRUE(BoardConfig::hasCustomerService());
    // Shortened before open() so that the end of the server's life can be seen within the test.
    CustomerServiceHelper::browserServerLife = 500ms;
    QStringList opened;
    CustomerServiceHelper::openExternal = [&](const QString& url) { opened << url; };
    CustomerServiceHelper::open();
    // No web view hook is set in this test, so open() takes the browser route.
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(opened.first().startsWith("http://localhost:"));

    QNetworkAccessManager nam;
    // A system proxy must not get hold of the request for localhost.
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(opened.first())));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString page = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    // The address sits in an HTML attribute, so & and the quotes are written as entities and the
    // browser reads back the original query.
    EXPECT_TRUE(
        page.contains(R"(<script id="ss_chat" src="https://ss.example/chat.js?a=1&amp;b=&quot;2&quot;"></script>)"))
        << page.toStdString();
    EXPECT_TRUE(page.contains("<title>Online Support</title>"));
    EXPECT_TRUE(page.contains("Connecting to support…"));

    const quint16 port = quint16(QUrl(opened.first()).port());
    // This request lacks a Host header, so a live server would still answer it with 403. Only an
    // empty reply shows that the server is gone.
    EXPECT_TRUE(waitUntil([&] { return rawRequest(port, "GET / HTTP/1.1\r\n\r\n").isEmpty(); }, 10s));
}

TEST_F(CustomerServiceTest, WebViewShowsThePanelAndWithoutAChannelNothingOpens)
{
    test::BoardLogCapture log;
    setContact(Json { { "chatwoot_base_url", oss.url().toStdString() }, { "chatwoot_website_token", "tok" } });
    std::vector<ChatPageParameters> shown;
    QStringList opened;
    CustomerServiceHelper::showChatPanel = [&](const ChatPageParameters& p) { shown.push_back(p); };
    CustomerServiceHelper::openExternal = [&](const QString& url) { opened << url; };
    CustomerServiceHelper::webViewAvailable = [] { return true; };
    CustomerServiceHelper::open();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].chatwootBaseUrl, oss.url());
    EXPECT_EQ(shown[0].chatwootWebsiteToken, "tok");
    EXPECT_FALSE(shown[0].salesmartlyScriptUrl);
    CustomerServiceHelper::webViewAvailable = [] { return false; };
    CustomerServiceHelper::open();
    // For chatwoot without a web view the base address itself is opened, not a loopback page.
    EXPECT_EQ(opened, QStringList { oss.url() });

    // The warm-up asks the vendor's script address once.
    const int before = oss.requests();
    await(CustomerServiceHelper::preWarm());
    EXPECT_EQ(oss.requests(), before + 1);
    EXPECT_TRUE(log.anyContains("[客服] 预热完成 (chatwoot): "));

    setContact(Json::object());
    CustomerServiceHelper::open();
    EXPECT_TRUE(log.anyContains("[客服] 无可用客服渠道，三类配置均为空"));
    // Both counts are unchanged since the earlier calls, so neither route was taken.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
