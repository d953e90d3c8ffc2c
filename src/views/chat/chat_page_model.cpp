/*
 * Picks the address the chat panel's web view loads and tracks that load until it finishes, fails
 * or times out. start() and retry() both go through prepare(), which compares a key of channel and
 * visitor with the process-wide ChatSession and either reuses its address or builds a new one,
 * then arm the watchdog. The web view reports back through loadFinished(), loadFailed() and
 * navigationRequested(). Page address, server and key live in the session and outlast a model,
 * while loading, error and after-load script belong to one model. Each change of state is
 * announced by changed().
 */
#include "views/chat/chat_page_model.h"

#include "account/config/board_config.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/text_keys.h"
#include "desktop/web_view_environment.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("chat_page_model"));
    return instance;
}

QString text(const char* key)
{
    return localizedText(TextKey(key));
}

QString orNull(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

/// Opens Crisp's chat once its widget is there, and keeps its frame
/// full-window.
QString crispOpeningScript()
{
    // Crisp's global may appear after the page has loaded, so tryOpen polls: every 800 ms for 20
    // s, about 25 tries, and once more when the timer is cleared. The catch keeps an error in one
    // try from ending the script. Both styles go in as JavaScript string literals, so their text
    // cannot break the quoting.
    return QStringLiteral(
               "(function(){var frameStyle=%1;var parentStyle=%2;"
               "function tryOpen(){try{if(window.$crisp&&typeof window.$crisp.push==='function'){"
               "window.$crisp.push(['do','chat:show']);window.$crisp.push(['do','chat:open']);}}catch(e){}}"
               "var timer=setInterval(tryOpen,800);setTimeout(function(){clearInterval(timer);tryOpen();},20000);"
               "new MutationObserver(function(){tryOpen();var frames=document.getElementsByTagName('iframe');"
               "for(var i=0;i<frames.length;i++){var f=frames[i];if((f.src||'').indexOf('crisp')>=0){"
               "f.setAttribute('style',frameStyle);if(f.parentElement){f.parentElement.setAttribute('style',"
               "parentStyle);}}}})"
               ".observe(document.documentElement,{childList:true,subtree:true,attributes:true});})();")
        .arg(account::jsStringLiteral(QStringLiteral(
                 "position:fixed!important;top:0!important;left:0!important;width:100vw!important;"
                 "height:100vh!important;max-width:none!important;max-height:none!important;border:none!important;"
                 "border-radius:0!important;z-index:99999!important;")),
             account::jsStringLiteral(QStringLiteral("position:fixed!important;top:0!important;left:0!important;"
                                                     "width:100vw!important;height:100vh!important;"
                                                     "z-index:99999!important;")));
}

} // namespace

// Built on first use and kept until the process ends. Its members have no lock, so callers must
// stay on one thread.
ChatSession& ChatSession::instance()
{
    static ChatSession session;
    return session;
}

// Clearing the address keeps prepare() from reusing the old page. The key is left for the caller
// to overwrite, and runScript stays because it belongs to the web view, not to the session. No
// signal is raised here; the changed() that prepare() emits later makes the view read the new id.
void ChatSession::renew()
{
    keepAliveId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (server) {
        server->close();
        server.reset();
    }
    address.reset();
}

ChatPageModel::ChatPageModel(account::ChatPageParameters parameters, ChatPageDeps deps, QObject* parent)
    : QObject(parent)
    , m_parameters(std::move(parameters))
    , m_deps(std::move(deps))
{
    // The base is asked for at each prepare(), not stored now, so a retry picks up a configuration
    // that has changed since.
    if (!m_deps.crispEmbedBase)
        m_deps.crispEmbedBase = [] { return account::BoardConfig::crispEmbedBase(); };
    if (!m_deps.identity)
        m_deps.identity = [] { return std::optional<account::ChatIdentity>(); };
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        // start() and retry() arm the timer even when prepare() reused a page or failed at once,
        // so a timeout in those states must do nothing.
        if (!m_loading || m_failed)
            return;
        logger().warning(QStringLiteral("[WindowsChat] 加载 watchdog 触发 (20s 未完成), 切错误页"));
        // fail() leaves the loading flag alone, so it is cleared first.
        m_loading = false;
        fail(text("webviewLoadTimeoutRetry") + u'\n' + text("webview2ReinstallHint"));
    });
}

// Presence decides, not content, and the order is the priority: a Crisp id wins over a Chatwoot
// address when both are given. SalesSmartly is the fallback, even without a script address.
ChatPageModel::Vendor ChatPageModel::vendor() const
{
    if (m_parameters.crispWebsiteId)
        return Vendor::crisp;
    if (m_parameters.chatwootBaseUrl)
        return Vendor::chatwoot;
    return Vendor::salesmartly;
}

// A missing parameter becomes "null", which keeps it apart from an empty one. Crisp id "A" alone
// with an anonymous visitor gives "A|null|null|null|"; once an e-mail is known it follows the last
// bar, so signing in changes the key.
QString ChatPageModel::sessionKey(const std::optional<account::ChatIdentity>& identity) const
{
    return QStringList { orNull(m_parameters.crispWebsiteId), orNull(m_parameters.salesmartlyScriptUrl),
                         orNull(m_parameters.chatwootBaseUrl), orNull(m_parameters.chatwootWebsiteToken),
                         identity ? identity->email : QString() }
        .join(u'|');
}

void ChatPageModel::start()
{
    auto state = [](const std::optional<QString>& value) {
        return value && !value->isEmpty() ? QStringLiteral("有") : QStringLiteral("空");
    };
    logger().info(QStringLiteral("[WindowsChat] initState: salesmartly=%1, crisp=%2, chatwoot=%3")
                      .arg(state(m_parameters.salesmartlyScriptUrl), state(m_parameters.crispWebsiteId),
                           state(m_parameters.chatwootBaseUrl)));
    prepare();
    armWatchdog();
}

void ChatPageModel::armWatchdog()
{
    // Starting a running QTimer restarts it, so a retry gets the full period again.
    m_watchdog.start(m_deps.watchdog);
}

void ChatPageModel::fail(const QString& error)
{
    m_failed = true;
    m_errorText = error;
    m_watchdog.stop();
    Q_EMIT changed();
}

void ChatPageModel::prepare()
{
    ChatSession& session = ChatSession::instance();
    const std::optional<account::ChatIdentity> identity = m_deps.identity();
    // Goes either into the reopening script or into the page built below; the other channels get
    // none.
    const std::optional<Json> loginRecord
        = vendor() == Vendor::salesmartly ? account::buildSalesmartlyLoginInfo(identity) : std::nullopt;
    const QString key = sessionKey(identity);
    const QString crispIdentity = account::crispIdentityJs(identity);
    const QString chatwootIdentity = account::chatwootIdentityJs(identity);

    // The key is stored before an address exists, so a matching key alone does not prove that a
    // page was prepared.
    if (session.key == key && session.address) {
        logger().info(QStringLiteral("[WindowsChat] 复用常驻 WebView(会话保活)"));
        if (session.runScript) {
            // The typeof guard makes this part do nothing in a page without ssq, so the other
            // channels can share the script and append their identity.
            QString reopen = QStringLiteral("if(window.ssq&&typeof window.ssq==='function'){");
            if (loginRecord)
                reopen += QStringLiteral("ssq.push('setLoginInfo', %1);").arg(account::scriptJson(loginRecord));
            reopen += QStringLiteral("ssq.push('chatOpen');}");
            if (vendor() == Vendor::crisp && !crispIdentity.isEmpty())
                reopen += crispIdentity;
            else if (vendor() == Vendor::chatwoot && !chatwootIdentity.isEmpty())
                reopen += chatwootIdentity;
            session.runScript(reopen);
        }
        m_url = QUrl(*session.address);
        // No load is awaited for a reused page.
        m_loading = false;
        // Covers the view loading the address again. The loopback pages need no such script, as
        // their login or identity is built into the page.
        if (vendor() == Vendor::crisp)
            m_afterLoad = crispOpeningScript() + crispIdentity;
        Q_EMIT changed();
        return;
    }

    // The key is absent on first use and after retry(); the keep-alive id is then kept.
    if (session.key)
        session.renew();
    session.key = key;

    std::optional<QString> page;
    QString label;
    switch (vendor()) {
    case Vendor::crisp: {
        QUrl address(m_deps.crispEmbedBase() + QStringLiteral("/chat/embed/"));
        const auto base = account::chatWebAddress(address.toString());
        if (!base) {
            logger().error(QStringLiteral("[WindowsChat] 初始化失败: Crisp 地址不是网页地址"));
            fail(text("loadFailedCheckNetwork"));
            return;
        }
        address = *base;
        // The id is encoded so that it stays one parameter: "a&b" becomes "website_id=a%26b".
        address.setQuery(QStringLiteral("website_id=")
                         + QString::fromLatin1(QUrl::toPercentEncoding(*m_parameters.crispWebsiteId)));
        logger().info(QStringLiteral("[WindowsChat] Crisp: 加载 embed URL"));
        session.address = address.toString(QUrl::FullyEncoded);
        m_url = address;
        m_afterLoad = crispOpeningScript() + crispIdentity;
        Q_EMIT changed();
        return;
    }
    case Vendor::salesmartly:
        label = QStringLiteral("Salesmartly");
        page = account::buildSalesmartlyChatPage(m_parameters.salesmartlyScriptUrl.value_or(QString()), loginRecord,
                                                 m_deps.texts);
        break;
    case Vendor::chatwoot:
        label = QStringLiteral("Chatwoot");
        page = account::buildChatwootChatPage(m_parameters.chatwootBaseUrl.value_or(QString()),
                                              m_parameters.chatwootWebsiteToken.value_or(QString()), chatwootIdentity,
                                              m_deps.texts);
        break;
    }
    std::optional<quint16> port;
    if (page) {
        // The session owns the server, so the page stays reachable after this model is gone.
        session.server = std::make_unique<account::LoopbackPageServer>(page->toUtf8());
        port = session.server->listen();
    }
    // Empty when no page was built as well as when listening failed; both end in the same error.
    if (!port) {
        session.server.reset();
        const QString failure = label + QStringLiteral(" 本地 server 启动失败");
        logger().error(QStringLiteral("[WindowsChat] 初始化失败: ") + failure);
        fail(humanizeError(failure));
        return;
    }
    const QString address = QStringLiteral("http://localhost:%1").arg(*port);
    logger().info(QStringLiteral("[WindowsChat] %1: 加载 %2").arg(label, address));
    session.address = address;
    m_url = QUrl(address);
    Q_EMIT changed();
}

void ChatPageModel::retry()
{
    // Without this the key would still match and prepare() could hand back the address that has
    // just failed.
    ChatSession::instance().key.reset();
    m_failed = false;
    m_errorText.clear();
    m_loading = true;
    m_url.clear();
    m_afterLoad.clear();
    // Announces the empty address before the new one. Crisp's address is usually the same again,
    // and a binding would not notice a value that never changed.
    Q_EMIT changed();
    prepare();
    armWatchdog();
}

void ChatPageModel::loadFinished()
{
    logger().info(QStringLiteral("[WindowsChat] onLoadStop: ") + m_url.toString());
    m_watchdog.stop();
    m_loading = false;
    // runScript is empty while no web view exists.
    if (!m_afterLoad.isEmpty() && ChatSession::instance().runScript)
        ChatSession::instance().runScript(m_afterLoad);
    Q_EMIT changed();
}

void ChatPageModel::loadFailed(const QString& description)
{
    logger().warning(QStringLiteral("[WindowsChat] onReceivedError: ") + description);
    m_loading = false;
    // The description goes to the log; the user gets the general network message.
    fail(text("loadFailedCheckNetwork"));
}

int ChatPageModel::navigationRequested(const QUrl& target, bool mainFrame)
{
    // There is no host to compare with until an address is known.
    const std::optional<QString> host = m_url.isEmpty() ? std::nullopt : std::optional<QString>(m_url.host());
    switch (chatWebViewNavAction(target, mainFrame, host)) {
    case WebViewNavAction::stay:
        return 0;
    case WebViewNavAction::openExternal:
        detachTask(launchExternalSafely(target.toString()));
        return 1;
    case WebViewNavAction::block:
        break;
    }
    // Logs the scheme alone, which keeps the rest of the target out of the log.
    logger().warning(QStringLiteral("[WindowsChat] 拦截导航: ") + target.scheme() + u':');
    return 2;
}

} // namespace kestivo
