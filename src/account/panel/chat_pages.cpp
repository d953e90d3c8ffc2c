/*
 * Builds two HTML pages as strings, each holding a loading element and one inline script that
 * brings in a chat vendor's widget. Both builders first pass the configured address through
 * chatWebAddress() and return nothing when it is refused. They then join pageHead(), the opening
 * of a function scope, commonScript() and the vendor's own steps in that order, because the script
 * looks up the loading element and later steps use the helpers declared before them. Values are
 * escaped for the place they land in: HTML text, JSON literal or script code.
 */
#include "account/panel/chat_pages.h"

#include "account/panel/chat_identity.h"

namespace kestivo::account {

namespace {

// Set through setAttribute(), these styles replace the frame's whole inline style, and !important
// keeps ordinary stylesheet rules from shrinking the frame again. The parent style does the same
// for the element around it.
const QString kFrameStyle = QStringLiteral(
    "position:fixed!important;top:0!important;left:0!important;width:100vw!important;height:100vh!important;"
    "max-width:none!important;max-height:none!important;border:none!important;border-radius:0!important;"
    "z-index:99999!important;");
const QString kFrameParentStyle = QStringLiteral("position:fixed!important;top:0!important;left:0!important;"
                                                 "width:100vw!important;height:100vh!important;"
                                                 "z-index:99999!important;");

QString htmlText(QString text)
{
    // The ampersand goes first: "<" becomes "&lt;", and a later ampersand pass would turn that
    // into "&amp;lt;" and show the entity as text.
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

/// The page's head and its loading element.
QString pageHead(const QString& loadingId, const ChatPageTexts& texts)
{
    // Both values go into one arg() call, which fills the markers in a single pass, so a "%1"
    // inside the loading text stays text. The id must match the one given to commonScript().
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1,maximum-scale=1\">"
                          "<style>html,body{margin:0;height:100%;background:#f5f5f5;}"
                          "#%1{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;"
                          "color:#999;font-size:14px;}</style></head><body><div id=\"%1\">%2</div>")
        .arg(loadingId, htmlText(texts.loading));
}

/// The script lines shared by both pages: the texts and the loading element.
QString commonScript(const QString& loadingId, const ChatPageTexts& texts)
{
    // The loading element must already exist, since it is looked up as soon as the script runs.
    // After 20000 ms the timeout text appears unless hideLoading() has set the display to 'none';
    // a failure text still on screen then is replaced too.
    return QStringLiteral("var loadingEl=document.getElementById(%1);"
                          "var failText=%2;var timeoutText=%3;"
                          "function hideLoading(){if(loadingEl){loadingEl.style.display='none';}}"
                          "function showLoading(text){if(loadingEl){loadingEl.textContent=text;"
                          "loadingEl.style.display='flex';}}"
                          "setTimeout(function(){if(loadingEl&&loadingEl.style.display!=='none'){"
                          "showLoading(timeoutText);}},20000);")
        .arg(jsStringLiteral(loadingId), jsStringLiteral(texts.loadFailed), jsStringLiteral(texts.loadTimeout));
}

} // namespace

std::optional<QUrl> chatWebAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString scriptJson(const std::optional<Json>& value)
{
    if (!value)
        return QStringLiteral("null");
    QString json = QString::fromStdString(value->dump());
    // In JSON text a "<" occurs only inside strings, where "\/" is an escape for "/", so
    // "</script>" becomes "<\/script>" and still reads back as the same value.
    json.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return json;
}

std::optional<QString> buildSalesmartlyChatPage(const QString& scriptUrl, const std::optional<Json>& loginRecord,
                                                const ChatPageTexts& texts)
{
    const std::optional<QUrl> script = chatWebAddress(scriptUrl);
    if (!script)
        return std::nullopt;
    const QString source = jsStringLiteral(script->toString(QUrl::FullyEncoded));
    // The load handler polls every 300 ms until window.ssq is a function, then pushes the login
    // record before 'chatOpen', and does both again once 'onReady' fires. Without a record
    // ss_login is null and the login step does nothing. The observer covers frames added after the
    // script has run.
    return pageHead(QStringLiteral("ss_loading"), texts) + QStringLiteral("<script>(function(){")
        + commonScript(QStringLiteral("ss_loading"), texts)
        + QStringLiteral(
              "window.__ssc=window.__ssc||{};window.__ssc.setting={hideIcon:true};"
              "var ss_login=%1;"
              "function ss_apply_login(){try{if(ss_login&&typeof window.ssq==='function'){"
              "ssq.push('setLoginInfo',ss_login);}}catch(e){}}"
              "var s=document.createElement('script');s.id='ss_chat';s.src=%2;"
              "s.onload=function(){var t=setInterval(function(){if(typeof window.ssq==='function'){"
              "clearInterval(t);ss_apply_login();ssq.push('chatOpen');"
              "ssq.push('onReady',function(){ss_apply_login();ssq.push('chatOpen');hideLoading();});}},300);};"
              "s.onerror=function(){showLoading(failText);};"
              "document.head.appendChild(s);")
              .arg(scriptJson(loginRecord), source)
        + QStringLiteral("new MutationObserver(function(){var frames=document.getElementsByTagName('iframe');"
                         "for(var i=0;i<frames.length;i++){var f=frames[i];var src=f.src||'';"
                         "if(src.indexOf('salesmartly')>=0||src.indexOf('ssm')>=0){f.setAttribute('style',%1);"
                         "if(f.parentElement){f.parentElement.setAttribute('style',%2);}hideLoading();}}})"
                         ".observe(document.documentElement,{childList:true,subtree:true,attributes:true});"
                         "})();</script></body></html>")
              .arg(jsStringLiteral(kFrameStyle), jsStringLiteral(kFrameParentStyle));
}

std::optional<QString> buildChatwootChatPage(const QString& baseUrl, const QString& websiteToken,
                                             const QString& identityScript, const ChatPageTexts& texts)
{
    QString base = baseUrl;
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    const std::optional<QUrl> address = chatWebAddress(base);
    if (!address)
        return std::nullopt;
    QString root = address->toString(QUrl::FullyEncoded);
    // The script appends '/packs/js/sdk.js' to this base, so a path ending in "/chat//" is cut to
    // "/chat" to leave one slash at the join.
    while (root.endsWith(u'/'))
        root.chop(1);
    // This value is code and goes in unquoted, so it gets no literal escaping; only "</" is
    // rewritten, which leaves the meaning of a string literal unchanged.
    QString identity = identityScript;
    identity.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    // The 'chatwoot:ready' listener is registered before the SDK script is inserted, so the event
    // cannot be missed. The identity code sits directly before hideLoading() with no separator
    // added, so it must be empty or end its own last statement.
    return pageHead(QStringLiteral("cw_loading"), texts) + QStringLiteral("<script>(function(){")
        + commonScript(QStringLiteral("cw_loading"), texts)
        + QStringLiteral(
              "var base=%1;var token=%2;"
              "window.addEventListener('chatwoot:ready',function(){if(window.$chatwoot){"
              "window.$chatwoot.toggle('open');%3hideLoading();}});"
              "var g=document.createElement('script');g.src=base+'/packs/js/sdk.js';g.defer=true;g.async=true;"
              "g.onload=function(){if(window.chatwootSDK){window.chatwootSDK.run({websiteToken:token,baseUrl:base});}"
              "else{showLoading(failText);}};g.onerror=function(){showLoading(failText);};"
              "var first=document.getElementsByTagName('script')[0];first.parentNode.insertBefore(g,first);"
              "})();</script></body></html>")
              .arg(jsStringLiteral(root), jsStringLiteral(websiteToken), identity);
}

} // namespace kestivo::account
