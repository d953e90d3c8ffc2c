#include "webview/chat_navigation_policy.h"

#include <optional>

namespace kestivo {

namespace {

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

} // namespace

ChatNavigationPolicy::ChatNavigationPolicy(QUrl chatPage)
    : m_chatPage(std::move(chatPage))
{ }

bool ChatNavigationPolicy::sameOrigin(const QUrl& a, const QUrl& b)
{
    const QString scheme = a.scheme().toLower();
    return !a.host().isEmpty() && scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

WebViewNavAction ChatNavigationPolicy::decide(const QUrl& target, bool mainFrame) const
{
    const std::optional<QString> chatHost
        = m_chatPage.isEmpty() ? std::nullopt : std::optional<QString>(m_chatPage.host());
    const WebViewNavAction action = chatWebViewNavAction(target, mainFrame, chatHost);
    // The web view's policy keeps every loopback address and the chat's host
    // on any port; the page itself keeps only its own origin.
    if (action != WebViewNavAction::stay || !mainFrame
        || target.scheme().compare(QLatin1String("about"), Qt::CaseInsensitive) == 0)
        return action;
    return sameOrigin(target, m_chatPage) ? WebViewNavAction::stay : WebViewNavAction::block;
}

} // namespace kestivo
