// The support chat panel's page: the kept-alive session, the loopback page
// it serves, the load watchdog and retry, and the navigation policy.

#include "login_page_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/chat/chat_page_model.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The chat session is a singleton that outlives the page models, which is what lets a reopened
// page find it alive. For the same reason it is renewed, and its key cleared, both before and
// after each test.
class ChatPageTest : public test::LoginPageFixture {
protected:
    void SetUp() override
    {
        LoginPageFixture::SetUp();
        ChatSession::instance().renew();
        ChatSession::instance().key.reset();
        // Scripts meant for the web view are collected instead of run. The hook captures this
        // object, so TearDown has to clear it.
        ChatSession::instance().runScript = [this](const QString& script) { scripts << script; };
    }
    void TearDown() override
    {
        ChatSession::instance().renew();
        ChatSession::instance().key.reset();
        ChatSession::instance().runScript = nullptr;
        LoginPageFixture::TearDown();
    }
    // Builds a page and starts it at once. The identity is read through the fixture when the page
    // asks for it, but the watchdog time is copied here, so a test must set it before calling
    // this.
    std::unique_ptr<ChatPageModel> chat(ChatPageParameters parameters)
    {
        ChatPageDeps d;
        d.identity = [this] {
            return email ? std::optional<ChatIdentity>(ChatIdentity { *email, {}, {}, {}, {} }) : std::nullopt;
        };
        d.texts = { "Connecting", "Failed", "Timed out" };
        d.crispEmbedBase = [] { return QStringLiteral("https://crisp.example"); };
        d.watchdog = watchdog;
        auto model = std::make_unique<ChatPageModel>(std::move(parameters), std::move(d));
        model->start();
        return model;
    }
    static ChatPageParameters salesmartly(const QString& script)
    {
        ChatPageParameters p;
        p.salesmartlyScriptUrl = script;
        return p;
    }
    // Loads a page as the web view would. The proxy is switched off so that a system setting
    // cannot divert loopback traffic. A refused connection gives an empty body, which the tests
    // use to see that a server is gone.
    QByteArray fetch(const QUrl& url)
    {
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = manager.get(QNetworkRequest(url));
        waitUntil([&] { return reply->isFinished(); }, 10s);
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }

    std::optional<QString> email = QStringLiteral("user@example.com");
    // A minute is far longer than these tests take, so the watchdog stays out of those that do not
    // shorten it.
    std::chrono::milliseconds watchdog { 60000 };
    QStringList scripts;
};

TEST_F(ChatPageTest, ReopeningWithTheSameChannelAndEmailReusesTheLivePage)
{
    auto first = chat(salesmartly(QStringLiteral("https://cdn.example.com/ss.js")));
    ASSERT_FALSE(first->failed()) << first->errorText().toStdString();
    const QUrl address = first->url();
    EXPECT_EQ(address.host(), "localhost");
    EXPECT_TRUE(first->loading());
    const QByteArray page = fetch(address);
    EXPECT_TRUE(page.contains("https://cdn.example.com/ss.js")) << page.toStdString();
    EXPECT_TRUE(page.contains("user@example.com"));
    const QString keepAlive = first->keepAliveId();
    // Closes the page before it is opened again; only the session carries the address over.
    first.reset();

    auto again = chat(salesmartly(QStringLiteral("https://cdn.example.com/ss.js")));
    EXPECT_EQ(again->url(), address);
    // No load event is ever sent here, yet the reopened page is not loading: a reused session is
    // shown as it is, without a spinner or a reload.
    EXPECT_FALSE(again->loading());
    EXPECT_EQ(again->keepAliveId(), keepAlive);
    // Since nothing is reloaded, one script has to do the work of a fresh page: open the chat
    // window and pass the login details again.
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts.first().contains("ssq.push('chatOpen')"));
    EXPECT_TRUE(scripts.first().contains("setLoginInfo"));
    again.reset();

    // Another account: a new session, the old page server gone.
    email = QStringLiteral("other@example.com");
    auto other = chat(salesmartly(QStringLiteral("https://cdn.example.com/ss.js")));
    EXPECT_NE(other->keepAliveId(), keepAlive);
    EXPECT_NE(other->url(), address);
    // The first account's page contained its e-mail address, so it must no longer be served once
    // another account has its own session.
    EXPECT_TRUE(fetch(address).isEmpty());
}

TEST_F(ChatPageTest, AVendorAddressThatIsNotAWebAddressFailsWithRetry)
{
    // The script address would end up inside the served page, so anything but a web address is
    // refused before a page exists, and the URL stays empty.
    auto model = chat(salesmartly(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(model->failed());
    EXPECT_FALSE(model->errorText().isEmpty());
    EXPECT_TRUE(model->url().isEmpty());

    ChatPageParameters crisp;
    crisp.crispWebsiteId = QStringLiteral("site&x=<1>");
    auto page = chat(crisp);
    EXPECT_FALSE(page->failed());
    // The id is percent-encoded as a whole: & becomes %26, = becomes %3D and the angle brackets
    // %3C and %3E. It therefore stays one parameter and cannot add an x of its own.
    EXPECT_EQ(page->url().toString(QUrl::FullyEncoded),
              "https://crisp.example/chat/embed/?website_id=site%26x%3D%3C1%3E");
    // The command that opens the chat is sent once the page reports that it has loaded.
    page->loadFinished();
    ASSERT_FALSE(scripts.isEmpty());
    EXPECT_TRUE(scripts.last().contains("chat:open"));
}

TEST_F(ChatPageTest, TheWatchdogRetryAndLoadEvents)
{
    watchdog = 20ms;
    auto model = chat(salesmartly(QStringLiteral("https://cdn.example.com/ss.js")));
    ASSERT_TRUE(waitUntil([&] { return model->failed(); }));
    EXPECT_FALSE(model->loading());
    EXPECT_TRUE(model->errorText().startsWith("WebView loading timed out"));

    const QUrl before = model->url();
    model->retry();
    EXPECT_FALSE(model->failed());
    EXPECT_TRUE(model->loading());
    // Retry starts a new session.
    EXPECT_NE(model->url(), before);
    model->loadFinished();
    EXPECT_FALSE(model->loading());
    // Waits three times the 20 ms watchdog. Still not failed, so finishing the load has stopped
    // the timer.
    test::LoginPageFixture::settle(60);
    EXPECT_FALSE(model->failed());

    model->retry();
    // Follows the retry without returning to the event loop, so the 20 ms watchdog cannot fire in
    // between and the error comes from this call. The network code is not shown; the user gets the
    // general text.
    model->loadFailed(QStringLiteral("net::ERR_FAILED"));
    EXPECT_TRUE(model->failed());
    EXPECT_EQ(model->errorText(), "Loading failed, please check your network");
}

TEST_F(ChatPageTest, NavigationStaysOnTheChatOrIsBlocked)
{
    auto model = chat(salesmartly(QStringLiteral("https://cdn.example.com/ss.js")));
    // 0 lets the page's own address load in place and 2 blocks the request, as for script and
    // local file addresses.
    EXPECT_EQ(model->navigationRequested(model->url(), true), 0);
    EXPECT_EQ(model->navigationRequested(QUrl(QStringLiteral("javascript:alert(1)")), true), 2);
    EXPECT_EQ(model->navigationRequested(QUrl(QStringLiteral("file:///etc/passwd")), true), 2);
}

} // namespace
