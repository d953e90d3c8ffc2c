// The support chat's side panel with a real web engine: a Chatwoot chat
// against a stand-in widget script served on loopback, the page kept alive
// between openings, and the error view of a chat that cannot load.

#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "desktop/window.h"
#include "desktop/window_chrome.h"
#include "support/async_test.h"
#include "support/loopback_port.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "webview/chat_panel.h"
#include "webview/page_script.h"
#include "webview/web_engine_as_root.h"

#include <QDir>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace kestivo;
using account::ChatIdentity;
using account::ChatPageParameters;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// A stand-in for the vendor's widget: it becomes ready at once, notes what
// the page hands it, and draws a conversation screen naming the visitor.
const char* kStubSdk = R"JS(
window.chatwootSDK = { run: function (options) {
  window.__cwToken = options.websiteToken;
  window.$chatwoot = {
    toggle: function (state) { window.__cwToggled = state; },
    setCustomAttributes: function (attributes) { window.__cwAttributes = attributes; },
    setUser: function (id, user) {
      window.__cwUser = id;
      var screen = document.createElement('div');
      screen.id = 'stub-chat';
      screen.setAttribute('style', 'position:fixed;top:0;left:0;right:0;bottom:0;background:#fff;' +
        'font:15px sans-serif;color:#1c1c1e;padding:24px;z-index:100000');
      var greeting = document.createElement('p');
      greeting.textContent = 'Stand-in chat: hello ' + user.name + ', how can we help?';
      var bubble = document.createElement('p');
      bubble.setAttribute('style', 'background:#e9e9eb;border-radius:14px;padding:10px 14px;display:inline-block');
      bubble.textContent = '你好，请问有什么可以帮您？';
      screen.appendChild(greeting);
      screen.appendChild(bubble);
      document.body.appendChild(screen);
    }
  };
  window.dispatchEvent(new Event('chatwoot:ready'));
} };
)JS";

// A stand-in for SalesSmartly's widget: it notes every call the page makes.
const char* kStubSalesmartly = R"JS(
window.__ssCalls = [];
window.ssq = function () { window.__ssCalls.push(Array.prototype.slice.call(arguments)); };
window.ssq.push = function () { window.__ssCalls.push(Array.prototype.slice.call(arguments)); };
)JS";

class ChatPanelTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, so the engine's environment variables are set before
    // this suite builds a panel.
    static void SetUpTestSuite() { test::allowWebEngineAsRoot(); }
    void SetUp() override
    {
        ChatSession::instance().renew();
        ChatSession::instance().key.reset();
        server.route("/packs/js/sdk.js", [] { return QHttpServerResponse("text/javascript", QByteArray(kStubSdk)); });
        server.route("/ss.js", [] { return QHttpServerResponse("text/javascript", QByteArray(kStubSalesmartly)); });
        // With no port given the system picks a free one. A result of 0 means listening failed,
        // and the check below then keeps the test body from running.
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_GT(port, 0);
        // Reads `email` at each call, so a test changes the visitor by assigning it, and an empty
        // one stands for nobody signed in.
        wiring.identity = [this] {
            return email ? std::optional<ChatIdentity>(ChatIdentity { *email, QStringLiteral("Pro"), {}, {}, {} })
                         : std::nullopt;
        };
        // Nothing listens on this port, so a Crisp chat fails on the machine itself and needs no
        // outside network.
        wiring.crispEmbedBase = [] { return QStringLiteral("http://127.0.0.1:%1").arg(test::unusedPort()); };
        panel = std::make_unique<ChatPanel>(wiring);
    }
    void TearDown() override
    {
        // The panel goes before the session is renewed, so no live panel is left holding on to the
        // old state.
        panel.reset();
        ChatSession::instance().renew();
        ChatSession::instance().key.reset();
    }

    ChatPageParameters chatwoot() const
    {
        ChatPageParameters p;
        p.chatwootBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // Both kinds of quote and a closing script tag: pasted into the page unescaped, they would
        // end the string or the script element early and the widget would see another token.
        p.chatwootWebsiteToken = QStringLiteral("token-'\"</script>");
        return p;
    }
    // Needs a panel that has been opened, as the web view is used unchecked. A script that yields
    // undefined and one that times out both give an invalid QVariant.
    QVariant js(const QString& code) { return test::runScript(*panel->webView()->page(), code); }
    // The pictures are for looking at; no test compares them. A failed check here leaves only this
    // helper: the test is marked failed but runs on.
    void grab(const QString& name)
    {
        const QString dir = QStringLiteral(KESTIVO_BIN_DIR "/../grabs");
        QDir().mkpath(dir);
        const QPixmap shot = panel->grab();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(dir + u'/' + name + QStringLiteral(".png")));
    }

    QHttpServer server;
    quint16 port = 0;
    ChatPanelWiring wiring;
    std::optional<QString> email = QStringLiteral("visitor@example.com");
    // Declared last, so it is destroyed before the wiring, the `email` its identity callback
    // reads, and the server.
    std::unique_ptr<ChatPanel> panel;
};

TEST_F(ChatPanelTest, AChatLoadsWithTheVisitorAndReopensAsItWasLeft)
{
    panel->open(chatwoot());
    ASSERT_TRUE(panel->isVisible());
    // The web face is already up while the page loads, with the progress shown as well; only a
    // failure switches to the error face.
    EXPECT_EQ(panel->face(), "web");
    EXPECT_TRUE(panel->progressShown());
    grab(QStringLiteral("chat-panel-loading"));

    ASSERT_TRUE(waitUntil([&] { return !panel->model()->loading(); }, 30s));
    EXPECT_EQ(panel->face(), "web");
    EXPECT_FALSE(panel->progressShown());
    // The widget got the visitor and the token, quote and all.
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.__cwUser || ''")).toString() != ""; }, 30s));
    EXPECT_EQ(js(QStringLiteral("window.__cwUser")).toString(), "visitor@example.com");
    EXPECT_EQ(js(QStringLiteral("window.__cwToken")).toString(), "token-'\"</script>");
    // Read without a wait of its own: by the time the widget knows the visitor, the page must have
    // opened it too.
    EXPECT_EQ(js(QStringLiteral("window.__cwToggled")).toString(), "open");
    // A script's answer does not mean the screen is painted yet, so the engine gets a moment
    // before the picture.
    test::spin(300ms);
    grab(QStringLiteral("chat-panel-loaded"));

    // Closing hides the panel; the page lives on and comes back untouched.
    js(QStringLiteral("window.__left = 'here'"));
    // Kept only to compare addresses after the reopening.
    QWebEnginePage* page = panel->webView()->page();
    panel->closePanel();
    EXPECT_FALSE(panel->isVisible());
    // A closed panel has no model, so `model()` may be followed only while the panel is open.
    EXPECT_EQ(panel->model(), nullptr);
    panel->open(chatwoot());
    // Checked with no wait: a page that is kept must not go through loading again.
    EXPECT_FALSE(panel->model()->loading());
    EXPECT_EQ(panel->face(), "web");
    EXPECT_EQ(panel->webView()->page(), page);
    // The same page object could still have reloaded its document; a variable set by script
    // survives only if it did not.
    EXPECT_EQ(js(QStringLiteral("window.__left")).toString(), "here");

    // Another visitor starts afresh: nothing of the last chat is left.
    email = QStringLiteral("next@example.com");
    // The panel is still open for the first visitor here. Were the old page kept, the wait below
    // would end at once and the next check would find the old address.
    panel->open(chatwoot());
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.__cwUser || ''")).toString() != ""; }, 30s));
    EXPECT_EQ(js(QStringLiteral("window.__cwUser")).toString(), "next@example.com");
    EXPECT_FALSE(js(QStringLiteral("window.__left")).isValid());
}

TEST_F(ChatPanelTest, SalesSmartlyGetsTheVisitorsLoginRecordAndOpens)
{
    ChatPageParameters p;
    p.salesmartlyScriptUrl = QStringLiteral("http://127.0.0.1:%1/ss.js").arg(port);
    panel->open(p);
    ASSERT_TRUE(waitUntil(
        [&] { return js(QStringLiteral("JSON.stringify(window.__ssCalls || [])")).toString().contains("chatOpen"); },
        30s));
    const QString calls = js(QStringLiteral("JSON.stringify(window.__ssCalls)")).toString();
    // Each entry is one call's arguments with the command first, as in [["setLoginInfo", {...}],
    // ["chatOpen"]]. The login must come first, so that the chat opens for a known visitor.
    const QJsonArray list = QJsonDocument::fromJson(calls.toUtf8()).array();
    ASSERT_GE(list.size(), 2) << calls.toStdString();
    EXPECT_EQ(list.at(0).toArray().at(0).toString(), "setLoginInfo");
    const QJsonObject login = list.at(0).toArray().at(1).toObject();
    EXPECT_EQ(login.value("user_id").toString(), "visitor@example.com");
    EXPECT_EQ(login.value("email").toString(), "visitor@example.com");
    // The plan name "Pro" from the fixture's identity, behind the page's own label.
    EXPECT_EQ(login.value("description").toString(), "套餐:Pro");
    EXPECT_EQ(list.at(1).toArray().at(0).toString(), "chatOpen");
    EXPECT_EQ(panel->face(), "web");
    EXPECT_FALSE(panel->model()->loading());
}

TEST_F(ChatPanelTest, AChatThatCannotLoadShowsTheErrorViewAndRetryStartsAgain)
{
    ChatPageParameters crisp;
    crisp.crispWebsiteId = QStringLiteral("site-1");
    panel->open(crisp);
    ASSERT_TRUE(waitUntil([&] { return panel->face() == "error"; }, 30s));
    EXPECT_FALSE(panel->progressShown());
    EXPECT_TRUE(panel->errorText().contains(localizedText(TextKey("loadFailedCheckNetwork"))))
        << panel->errorText().toStdString();
    grab(QStringLiteral("chat-panel-error"));
    // The theme is shared by the whole process, so it is set back to light after the picture.
    Theme::instance()->setDark(true);
    test::spin(50ms);
    grab(QStringLiteral("chat-panel-error-dark"));
    Theme::instance()->setDark(false);

    auto* retry = panel->findChild<QPushButton*>(QStringLiteral("chat-retry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    // Checked straight after the click, before events run: the retry itself must leave the error
    // face, not the later load. The second wait for the error shows that a new load really took
    // place.
    EXPECT_NE(panel->face(), "error");
    EXPECT_TRUE(panel->progressShown());
    ASSERT_TRUE(waitUntil([&] { return panel->face() == "error"; }, 30s));
}

TEST_F(ChatPanelTest, TheWindowsBackdropAndTheCloseButtonCloseTogether)
{
    DialogService* dialogs = DialogService::instance();
    // Attaching ties the panel to the window's dialog service until the detach at the end, so that
    // opening one opens the other with the same model.
    dialogs->attach();
    panel->open(chatwoot());
    ASSERT_TRUE(dialogs->open());
    EXPECT_EQ(dialogs->model(), panel->model());
    // A tap on the backdrop.
    dialogs->dismiss();
    // The dismissal may reach the panel in a later turn of the event loop, hence the wait; the
    // close button further down must act at once.
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    EXPECT_EQ(panel->model(), nullptr);

    panel->open(chatwoot());
    ASSERT_TRUE(dialogs->open());
    auto* close = panel->findChild<QToolButton*>(QStringLiteral("chat-close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(dialogs->open());
    dialogs->detach();
}

// Docked into a window with the application's own frame, the panel leaves
// the title band's buttons free, at the start size and once the window grows.
TEST_F(ChatPanelTest, TheDockedPanelLeavesTheWindowsButtonsFree)
{
    // Has to be set before the test's window is created; the software renderer needs no graphics
    // card.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kestivo
        import Kestivo.Ui
        Window {
            id: w
            required property WindowChrome chrome
            width: 400; height: 820; color: "#F4F2F7"
            WindowHeaderContainer {
                anchors.fill: parent
                chrome: w.chrome
                dark: Theme.dark
                shellBackground: Theme.shellBackground
                iconColor: Theme.onSurfaceVariant
            }
        })",
                      QUrl("qrc:/test/Host.qml"));
    // The lock is granted at once and the scheme registration does nothing, so the window object
    // leaves the system alone.
    Window window({ .acquireLock = []() -> QCoro::Task<bool> { co_return true; }, .registerScheme = [] {} });
    WindowChrome chrome(window, [] {});
    // The chrome is a required property, so it must be given at creation or there is no root
    // object. Declared after the engine and the chrome, the root is destroyed before them.
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { "chrome", QVariant::fromValue(&chrome) } }));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* host = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(host);
    host->show();
    ASSERT_TRUE(waitUntil([&] { return host->isExposed(); }));
    // The fixture's panel was built without a host window, so it is replaced by one made from the
    // completed wiring.
    panel.reset();
    wiring.hostWindow = [host] { return host; };
    panel = std::make_unique<ChatPanel>(wiring);
    panel->open(chatwoot());
    ASSERT_TRUE(panel->isVisible());

    for (const QSize size : { QSize(400, 820), QSize(900, 650) }) {
        host->resize(size);
        // QRect's right edge is x + width - 1, so a panel flush with a window 400 wide ends at
        // 399. The resize arrives through events, hence the wait.
        ASSERT_TRUE(waitUntil([&] { return panel->geometry().right() == size.width() - 1; }));
        const QRect docked = panel->geometry();
        EXPECT_EQ(docked.bottom(), size.height() - 1) << "it still reaches the window's foot";
        for (const char* name :
             { "window-header-pin", "window-header-minimize", "window-header-maximize", "window-header-close" }) {
            auto* button = host->findChild<QQuickItem*>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            // Scene coordinates start at the window's top left corner, as the docked panel's
            // geometry does, so the two rectangles can be compared directly.
            const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toRect();
            EXPECT_FALSE(docked.intersects(area)) << name << " at " << area.x() << "," << area.y();
        }
    }
    panel->closePanel();
    // The wiring hands out a bare pointer to the host, which dies when this function ends and
    // before TearDown, so the panel has to go first.
    panel.reset();
}

TEST_F(ChatPanelTest, TheSupportEntryOpensTheInstalledPanelUntilItGoes)
{
    // Assignment alone would destroy the old panel only after the new one had installed its hooks.
    panel.reset();
    panel = installChatPanel(wiring);
    // These two checks ask whether the hooks are set; they do not call them.
    ASSERT_TRUE(account::CustomerServiceHelper::showChatPanel);
    ASSERT_TRUE(account::CustomerServiceHelper::webViewAvailable);
    account::CustomerServiceHelper::showChatPanel(chatwoot());
    EXPECT_TRUE(panel->isVisible());
    ASSERT_NE(panel->model(), nullptr);
    panel.reset();
    // The hooks are emptied along with the panel, so the support entry cannot call into one that
    // is gone.
    EXPECT_FALSE(account::CustomerServiceHelper::showChatPanel);
    EXPECT_FALSE(account::CustomerServiceHelper::webViewAvailable);
}

} // namespace
