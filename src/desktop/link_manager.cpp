/*
 * Connects the application's link stream to one handler and filters what passes. A manager holds
 * one subscription at a time: listening drops the old one, connects, then flushes. The connected
 * lambda owns a copy of the handler and dispatches without touching the manager.
 */
#include "desktop/link_manager.h"

#include "common/log/common_print.h"
#include "common/log/log_sanitizer.h"
#include "desktop/app_links.h"

#include <QUrlQuery>

namespace kestivo {

LinkManager::LinkManager(AppLinks* links)
    : m_links(links)
{ }

LinkManager::~LinkManager()
{
    destroy();
}

void LinkManager::initAppLinksListen(Handler handler)
{
    commonPrint().log(QStringLiteral("initAppLinksListen"));
    destroy();
    AppLinks& links = m_links ? *m_links : appLinks();
    // Connected before flushWaiting, so a link emitted by that call already finds the handler.
    m_subscription = QObject::connect(&links, &AppLinks::uriReceived, &links, [handler](const QUrl& uri) {
        commonPrint().log(QStringLiteral("onAppLink: ") + maskUrl(uri.toString()));
        dispatchUri(uri, handler);
    });
    links.flushWaiting();
}

void LinkManager::destroy()
{
    if (m_subscription)
        QObject::disconnect(m_subscription);
    m_subscription = {};
}

void LinkManager::dispatchUri(const QUrl& uri, const Handler& handler)
{
    const QString host = uri.host();
    if (host != QLatin1String("install-config")) {
        commonPrint().log(QStringLiteral("onAppLink: ignored unknown host=") + host);
        return;
    }
    const QUrlQuery query(uri);
    // Percent-encoding is undone: url=a%2Fb gives "a/b". A missing parameter gives an empty string
    // and is dropped.
    const QString url = query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    if (!url.isEmpty() && handler)
        handler(url);
}

LinkManager& linkManager()
{
    static LinkManager* instance = new LinkManager(); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
