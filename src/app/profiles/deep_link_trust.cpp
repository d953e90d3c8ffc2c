/*
 * Decides on an address in two steps, first by its host and then by its scheme, against the same
 * joined list of panel and subscription addresses.
 */
#include "app/profiles/deep_link_trust.h"

#include "account/config/domain_whitelist.h"

#include <QSet>
#include <QUrl>

namespace kestivo {

bool pushUrlSchemeAllowed(const QString& address, const QStringList& configured)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    for (const QString& entry : configured) {
        const QUrl other(entry.trimmed(), QUrl::StrictMode);
        if (other.isValid() && other.scheme().toLower() == QLatin1String("http") && other.host().toLower() == host)
            return true;
    }
    return false;
}

bool isTrustedPushUrl(const QString& address, const QStringList& panelUrls, const QStringList& subscriptionUrls)
{
    const auto host = account::DomainWhitelist::hostOf(address);
    if (!host)
        return false;
    QSet<QString> trusted;
    const QStringList configured = panelUrls + subscriptionUrls;
    for (const QString& entry : configured) {
        // Entries from which no host can be read are left out and do not spoil the rest of the
        // list.
        if (const auto h = account::DomainWhitelist::hostOf(entry))
            trusted.insert(*h);
    }
    if (trusted.isEmpty() || !trusted.contains(*host))
        return false;
    return pushUrlSchemeAllowed(address, configured);
}

} // namespace kestivo
