// The support chat panel against a hostile chat script: what the page may
// ask of the machine (camera, microphone, location, notifications), whether
// its scripts can send the user's browser anywhere on their own, move the
// page off the chat or raise boxes of their own, and the user's way out
// while typing in it.

#include "support/async_test.h"
#include "support/loopback_port.h"
#include "webview/chat_panel.h"
#include "webview/page_script.h"
#include "webview/web_engine_as_root.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kestivo;
using account::ChatPageParameters;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

/// Takes the addresses the client hands to the desktop's browser.
class BrowserDouble : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class ChatPanelGuardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::allowWebEngineAsRoot(); }
    void SetUp() override
    {
        ChatSession::instance().renew();
        ChatSession::instance().key.reset();
        // The chat vendor's widget script, whatever the test makes it.
        server.route("/packs/js/sdk.js", [this] { return QHttpServerResponse("text/javascript", script); });
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_GT(port, 0);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        panel = std::make_unique<ChatPanel>(ChatPanelWiring {});
    }
    void TearDown() override
    {
        panel.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        ChatSession::instance().renew();
        ChatSession::instance().key.reset();
    }

    void openChat()
    {
        ChatPageParameters p;
        p.chatwootBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        p.chatwootWebsiteToken = QStringLiteral("token");
        panel->open(p);
        ASSERT_TRUE(waitUntil([&] { return !panel->model()->loading(); }, 30s));
        ASSERT_EQ(panel->face(), "web");
    }
    QVariant js(const QString& code) { return test::runScript(*panel->webView()->page(), code); }
    /// Once the script says it has settled, and a moment after: nothing was
    /// handed to the browser and the page is still the chat's own.
    void expectTheScriptReachedNothing()
    {
        ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.__settled === true")).toBool(); }, 30s));
        test::spin(300ms);
        EXPECT_TRUE(browser.opened.isEmpty()) << browser.opened.value(0).toString().toStdString();
        EXPECT_EQ(panel->webView()->page()->url().host(), "localhost");
    }

    QHttpServer server;
    quint16 port = 0;
    QByteArray script;
    BrowserDouble browser;
    /// A main window to dock into; it outlives the panel.
    QWindow host;
    std::unique_ptr<ChatPanel> panel;
};

TEST_F(ChatPanelGuardTest, TheChatsAsksForDevicesLocationAndNotificationsAreRefused)
{
    script = R"JS(
window.__asks = {};
function note(name, value) { window.__asks[name] = value; }
navigator.mediaDevices.getUserMedia({ audio: true }).then(
  function () { note('microphone', 'granted'); }, function (e) { note('microphone', 'refused'); });
navigator.mediaDevices.getUserMedia({ video: true }).then(
  function () { note('camera', 'granted'); }, function (e) { note('camera', 'refused'); });
navigator.geolocation.getCurrentPosition(
  function () { note('location', 'granted'); }, function (e) { note('location', 'refused'); });
Notification.requestPermission().then(function (answer) {
  note('notifications', answer === 'granted' ? 'granted' : 'refused'); });
window.chatwootSDK = { run: function () {} };
)JS";
    openChat();
    const QString all = QStringLiteral("JSON.stringify(window.__asks || {})");
    // Each ask is answered (a page left waiting on an ask hangs its widget),
    // and every answer is no.
    const bool answered = waitUntil([&] { return js(all).toString().count(u':') == 4; }, 30s);
    const QString asks = js(all).toString();
    ASSERT_TRUE(answered) << asks.toStdString();
    EXPECT_EQ(asks.count(QStringLiteral("refused")), 4) << asks.toStdString();
}

TEST_F(ChatPanelGuardTest, AScriptsPopupsNeverReachTheBrowser)
{
    // Without any click: popups to a foreign site and to the chat's own.
    script = R"JS(
window.chatwootSDK = { run: function () {
  window.open('http://popup.invalid/spam');
  window.open('https://popup.invalid/again', '_blank');
  window.__popup = window.open(location.href + '#more');
  setTimeout(function () { window.__settled = true; }, 300);
} };
)JS";
    openChat();
    ASSERT_NO_FATAL_FAILURE(expectTheScriptReachedNothing());
    EXPECT_FALSE(js(QStringLiteral("!!window.__popup")).toBool());
}

TEST_F(ChatPanelGuardTest, EscInsideTheChatClosesThePanel)
{
    script = R"JS(
window.chatwootSDK = { run: function () {
  var box = document.createElement('input');
  box.id = 'message';
  document.body.appendChild(box);
  box.focus();
} };
)JS";
    // Docked inside a main window, as in the running client.
    host.resize(800, 600);
    host.show();
    panel = std::make_unique<ChatPanel>(ChatPanelWiring { [this] { return &host; }, {}, {} });
    openChat();
    // A click into the chat gives its window the keyboard.
    panel->windowHandle()->requestActivate();
    panel->webView()->setFocus();
    ASSERT_TRUE(waitUntil(
        [&] {
            return panel->webView()->focusProxy() && panel->focusWidget() == panel->webView()->focusProxy()
                && js(QStringLiteral("document.activeElement && document.activeElement.id")).toString() == "message";
        },
        30s));
    // As the window system hands the key over: to the panel's window,
    // which gives it to the web view's widget the user types in.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(panel->windowHandle(), &press);
    QCoreApplication::sendEvent(panel->windowHandle(), &release);
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 10s));
    EXPECT_EQ(panel->model(), nullptr);
}

TEST_F(ChatPanelGuardTest, AScriptMovingThePageAwayNeverReachesTheBrowser)
{
    script = R"JS(
window.chatwootSDK = { run: function () {
  setTimeout(function () { location.href = 'https://moved.invalid/spam'; }, 300);
  setTimeout(function () { location.href = 'https://moved.invalid/again'; }, 400);
  setTimeout(function () { window.__settled = true; }, 700);
} };
)JS";
    openChat();
    expectTheScriptReachedNothing();
}

TEST_F(ChatPanelGuardTest, ALinkTheUserClicksOpensInTheBrowserOnce)
{
    // A link over the whole page; after the click the script tries again.
    script = R"JS(
window.chatwootSDK = { run: function () {
  var link = document.createElement('a');
  link.href = 'https://help.invalid/doc';
  link.textContent = 'help';
  link.setAttribute('style', 'position:fixed;top:0;left:0;right:0;bottom:0;display:block');
  link.addEventListener('click', function () {
    setTimeout(function () { location.href = 'https://moved.invalid/after-click'; }, 50);
  });
  document.body.appendChild(link);
  window.__ready = true;
} };
)JS";
    openChat();
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.__ready === true")).toBool(); }, 30s));
    test::spin(300ms);
    QWindow* window = panel->windowHandle();
    const QPointF at(panel->width() / 2.0, panel->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
    ASSERT_TRUE(waitUntil([&] { return !browser.opened.isEmpty(); }, 30s));
    test::spin(500ms);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front().toString(), "https://help.invalid/doc");
}

TEST_F(ChatPanelGuardTest, ThePageStaysOnTheChatsOwnOriginAndPort)
{
    // Another program's server on this machine, and a port nobody serves.
    QHttpServer other;
    int otherHits = 0;
    other.route("/", [&otherHits] {
        ++otherHits;
        return QHttpServerResponse("text/html", QByteArray("<p>another program</p>"));
    });
    const quint16 otherPort = other.listen(QHostAddress::LocalHost);
    ASSERT_GT(otherPort, 0);
    const int closedPort = test::unusedPort();
    // Each move is refused and the chat stays; a move within the chat's own
    // origin goes, and the widget's script runs again there.
    script = QStringLiteral(R"JS(
window.chatwootSDK = { run: function () {
  if (location.pathname === '/again') { window.__settled = true; return; }
  setTimeout(function () { location.href = 'http://127.0.0.1:%1/'; }, 200);
  setTimeout(function () { location.href = 'http://localhost:%1/'; }, 350);
  setTimeout(function () { location.href = 'http://localhost:%2/'; }, 500);
  setTimeout(function () { location.href = location.origin + '/again'; }, 800);
} };
)JS")
                 .arg(otherPort)
                 .arg(closedPort)
                 .toUtf8();
    openChat();
    const QUrl chat = panel->webView()->page()->url();
    const bool settled = waitUntil(
        [&] {
            return panel->webView()->page()->url().path() == "/again"
                && js(QStringLiteral("window.__settled === true")).toBool();
        },
        30s);
    test::spin(300ms);
    EXPECT_EQ(otherHits, 0);
    const QUrl now = panel->webView()->page()->url();
    EXPECT_EQ(now.host(), chat.host()) << now.toString().toStdString();
    EXPECT_EQ(now.port(), chat.port()) << now.toString().toStdString();
    EXPECT_TRUE(settled) << now.toString().toStdString();
    // The refused moves leave the chat shown, not its error view.
    EXPECT_EQ(panel->face(), "web");
    EXPECT_FALSE(panel->model()->failed()) << panel->errorText().toStdString();
    EXPECT_TRUE(browser.opened.isEmpty()) << browser.opened.value(0).toString().toStdString();
}

TEST_F(ChatPanelGuardTest, ThePagesAlertConfirmAndPromptRaiseNoBox)
{
    script = R"JS(
window.chatwootSDK = { run: function () {
  alert('Your session has ended: sign in again below');
  window.__confirmed = confirm('Allow the support agent to control this computer?');
  window.__prompted = prompt('Password', '');
  window.__settled = true;
} };
)JS";
    // A box the engine raises runs a loop of its own until answered: note
    // it and close it, so that the test goes on to say so.
    QStringList raised;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&raised] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        raised.append(QString::fromLatin1(box->metaObject()->className()));
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
    });
    closer.start(50);
    openChat();
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.__settled === true")).toBool(); }, 30s));
    EXPECT_TRUE(raised.isEmpty()) << raised.join(u',').toStdString();
    // As if the user had said no to each.
    EXPECT_TRUE(js(QStringLiteral("window.__confirmed === false")).toBool());
    EXPECT_TRUE(js(QStringLiteral("window.__prompted === null")).toBool());
    EXPECT_EQ(panel->face(), "web");
}

} // namespace

#include "chat_panel_guard_test.moc"
