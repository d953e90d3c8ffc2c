/*
 * Picks one support chat channel from the board configuration and opens it, or warms up its
 * connection beforehand. open() and preWarm() each read the settings afresh and pass them to
 * pickActiveChannel(), so a configuration change applies from the next call. open() then hands the
 * channel's parameters to the panel callback if the web view callback reports true, and otherwise
 * takes a browser route through openExternal. The callbacks are shared static members, so the
 * application has to set them before the first open() for a chat to appear.
 */
#include "account/panel/customer_service_helper.h"

#include "account/config/board_config.h"
#include "account/panel/loopback_page_server.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/localized_text_source.h"
#include "common/log/file_logger.h"
#include "common/text_keys.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("customer_service_helper"));
    return instance;
}

// Puts only the presence and length of a setting into the log, so its value stays out of it.
QString lengthText(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("空") : QStringLiteral("有(%1字符)").arg(value.size());
}

QString htmlAttribute(QString text)
{
    // The ampersand is replaced first so that the entities added afterwards are not escaped again.
    // Both quote characters are covered, since either could end an attribute value.
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'"', QStringLiteral("&quot;"))
        .replace(u'\'', QStringLiteral("&#39;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

QString htmlText(QString text)
{
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

void openInBrowser(const QString& url)
{
    if (CustomerServiceHelper::openExternal)
        CustomerServiceHelper::openExternal(url);
    else
        logger().warning(QStringLiteral("[客服] 没有可用的浏览器打开方式"));
}

bool webView()
{
    try {
        // An unset callback counts as no web view, and so does one that throws; the caller then
        // takes the browser route instead of failing.
        return CustomerServiceHelper::webViewAvailable && CustomerServiceHelper::webViewAvailable();
    } catch (...) {
        return false;
    }
}

void showPanel(const ChatPageParameters& parameters)
{
    if (CustomerServiceHelper::showChatPanel)
        CustomerServiceHelper::showChatPanel(parameters);
    else
        logger().warning(QStringLiteral("[客服] 聊天面板尚不可用"));
}

} // namespace

ChatChannelSettings ChatChannelSettings::fromBoardConfig()
{
    ChatChannelSettings settings;
    settings.order = BoardConfig::customerServiceOrder();
    settings.chatwootBaseUrl = BoardConfig::chatwootBaseUrl();
    settings.chatwootWebsiteToken = BoardConfig::chatwootWebsiteToken();
    // The configuration's token for this channel is used as the address of the vendor script,
    // which is why it lands in a field for a URL.
    settings.salesmartlyScriptUrl = BoardConfig::salesmartlyToken();
    settings.crispWebsiteId = BoardConfig::crispWebsiteId();
    settings.crispEmbedBase = BoardConfig::crispEmbedBase();
    return settings;
}

QStringList CustomerServiceHelper::orderInUse(const ChatChannelSettings& settings)
{
    QStringList order;
    for (const QString& name : settings.order)
        order << name.trimmed().toLower();
    // The default order applies only when the configured list is empty. A list holding nothing but
    // unknown names, such as "foo", is kept as it is and leads to no channel, while " Crisp "
    // becomes "crisp" and matches.
    if (settings.order.isEmpty()) {
        for (const char* name : kDefaultOrder)
            order << QString::fromLatin1(name);
    }
    return order;
}

std::optional<QString> CustomerServiceHelper::pickActiveChannel(const ChatChannelSettings& settings)
{
    // A channel counts only when its required settings are filled in, and Chatwoot needs both of
    // its two. With the order "crisp, chatwoot" and an empty crispWebsiteId, Chatwoot is chosen if
    // its base address and token are set. The result is one of three names, and the final else
    // branches in open() and preWarm() rely on that to mean Crisp.
    for (const QString& name : orderInUse(settings)) {
        if (name == QLatin1String("chatwoot") && !settings.chatwootBaseUrl.isEmpty()
            && !settings.chatwootWebsiteToken.isEmpty())
            return name;
        if (name == QLatin1String("salesmartly") && !settings.salesmartlyScriptUrl.isEmpty())
            return name;
        if (name == QLatin1String("crisp") && !settings.crispWebsiteId.isEmpty())
            return name;
    }
    return std::nullopt;
}

void CustomerServiceHelper::open()
{
    const ChatChannelSettings settings = ChatChannelSettings::fromBoardConfig();
    const QStringList order = orderInUse(settings);
    logger().info(QStringLiteral("[客服] open() 调用，isAvailable=%1, order=%2, chatwoot=%3, salesmartlyToken=%4, "
                                 "crispWebsiteId=%5, platform=windows")
                      .arg(BoardConfig::hasCustomerService() ? QStringLiteral("true") : QStringLiteral("false"),
                           order.join(u','),
                           settings.chatwootBaseUrl.isEmpty() ? QStringLiteral("空") : QStringLiteral("有"),
                           lengthText(settings.salesmartlyScriptUrl), lengthText(settings.crispWebsiteId)));
    const std::optional<QString> channel = pickActiveChannel(settings);
    if (!channel) {
        logger().warning(QStringLiteral("[客服] 无可用客服渠道，三类配置均为空"));
        return;
    }
    // Only the chosen channel's fields are filled below; the others stay unset, so the panel can
    // tell from them which channel it is given.
    ChatPageParameters parameters;
    if (*channel == QLatin1String("chatwoot")) {
        logger().info(QStringLiteral("[客服] 使用 Chatwoot，base=%1, token长度=%2")
                          .arg(settings.chatwootBaseUrl)
                          .arg(settings.chatwootWebsiteToken.size()));
        parameters.chatwootBaseUrl = settings.chatwootBaseUrl;
        parameters.chatwootWebsiteToken = settings.chatwootWebsiteToken;
        if (webView())
            showPanel(parameters);
        else
            openInBrowser(settings.chatwootBaseUrl);
    } else if (*channel == QLatin1String("salesmartly")) {
        const QString& script = settings.salesmartlyScriptUrl;
        logger().info(QStringLiteral("[客服] 使用 Salesmartly，token长度=%1").arg(script.size()));
        logger().info(
            QStringLiteral("[Salesmartly] 打开客服，scriptUrl长度=%1, isUrl=%2, platform=windows")
                .arg(script.size())
                .arg(script.startsWith(QLatin1String("http")) ? QStringLiteral("true") : QStringLiteral("false")));
        parameters.salesmartlyScriptUrl = script;
        if (webView())
            showPanel(parameters);
        else
            openSalesmartlyInBrowser(script);
    } else {
        logger().info(QStringLiteral("[客服] 使用 Crisp，websiteId长度=%1").arg(settings.crispWebsiteId.size()));
        parameters.crispWebsiteId = settings.crispWebsiteId;
        if (webView())
            showPanel(parameters);
        else
            openInBrowser(settings.crispEmbedBase + QStringLiteral("/chat/embed/?website_id=")
                          + settings.crispWebsiteId);
    }
}

QString CustomerServiceHelper::buildSalesmartlyHtml(const QString& scriptUrl)
{
    // The script address is appended outside the arg() template, so a percent sequence in it, such
    // as "%20", is never read as a marker. The page checks every 100 ms for window.ssq, asks for
    // the chat in 'onReady' and once more 5000 ms after finding the function; the loading element
    // is hidden only from 'onReady'.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "<style>html,body{margin:0;height:100%;background:#f5f5f5;}"
                          "#loading{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;"
                          "color:#888;font-size:16px;}</style></head><body>"
                          "<div id=\"loading\">%2</div>")
               .arg(htmlText(localizedText(msg::onlineSupportTitle)),
                    htmlText(localizedText(msg::loadingCustomerService)))
        + QStringLiteral("<script id=\"ss_chat\" src=\"") + htmlAttribute(scriptUrl) + QStringLiteral("\"></script>")
        + QStringLiteral("<script>(function(){var timer=setInterval(function(){if(typeof window.ssq==='function'){"
                         "clearInterval(timer);window.ssq('onReady',function(){window.ssq('chatOpen');"
                         "var l=document.getElementById('loading');if(l){l.style.display='none';}});"
                         "setTimeout(function(){window.ssq('chatOpen');},5000);}},100);})();</script>"
                         "</body></html>");
}

std::optional<quint16> CustomerServiceHelper::openSalesmartlyInBrowser(const QString& scriptUrl)
{
    // The server has no parent, so this function must see to its deletion on both paths: at once
    // when listening fails, or from the timer below.
    auto* server = new LoopbackPageServer(buildSalesmartlyHtml(scriptUrl).toUtf8());
    const std::optional<quint16> port = server->listen();
    if (!port) {
        logger().error(QStringLiteral("[SalesSmartly] 浏览器打开失败"),
                       LogError::fromText(QStringLiteral("端口绑定失败")));
        delete server;
        openInBrowser(QString::fromLatin1(kSalesmartlyHome));
        return std::nullopt;
    }
    // The browser is sent here only after listen() has succeeded, since the port is known only
    // then.
    openInBrowser(QStringLiteral("http://localhost:%1").arg(*port));
    // The server is also the timer's context object, so the callback is dropped if the server is
    // destroyed earlier. The page can be fetched only until browserServerLife has passed, and the
    // timer needs a running event loop.
    QTimer::singleShot(browserServerLife, server, [server] {
        server->close();
        server->deleteLater();
    });
    return port;
}

QCoro::Task<> CustomerServiceHelper::preWarm()
{
    try {
        const ChatChannelSettings settings = ChatChannelSettings::fromBoardConfig();
        const std::optional<QString> channel = pickActiveChannel(settings);
        if (!channel)
            co_return;
        QString url;
        if (*channel == QLatin1String("chatwoot")) {
            QString base = settings.chatwootBaseUrl;
            // Trailing whitespace would otherwise end up in the middle of the address once the
            // path is appended.
            while (!base.isEmpty() && base.back().isSpace())
                base.chop(1);
            url = base + QStringLiteral("/packs/js/sdk.js");
        } else if (*channel == QLatin1String("salesmartly")) {
            url = salesmartlyWarmUpUrl;
        } else {
            url = settings.crispEmbedBase + QStringLiteral("/chat/embed/?website_id=") + settings.crispWebsiteId;
        }
        QNetworkAccessManager manager;
        // Set on this manager, NoProxy makes the warm-up connect directly, whatever proxy the
        // application uses elsewhere.
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        QNetworkRequest request { QUrl(url) };
        request.setTransferTimeout(5000);
        // A HEAD request gets the connection made without fetching a body; the transfer timeout of
        // 5000 ms keeps a silent host from holding the coroutine.
        QNetworkReply* reply = manager.head(request);
        co_await carryFlow(qCoro(reply).waitForFinished());
        // Deletion is deferred to the event loop, and the coroutine does not suspend again, so the
        // reply can still be read below.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Any HTTP status counts as warmed, even 404, because a host has answered. A missing
        // status means no HTTP answer came, and the throw turns that into the ignored warning
        // below.
        if (!status.isValid())
            throw std::runtime_error(reply->errorString().toStdString());
        logger().info(QStringLiteral("[客服] 预热完成 (%1): %2").arg(*channel).arg(status.toInt()));
    } catch (const std::exception& e) {
        logger().warning(QStringLiteral("[客服] 预热失败（忽略）: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace kestivo::account
