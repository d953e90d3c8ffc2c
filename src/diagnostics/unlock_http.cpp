/*
 * Holds the rules for each hop of a redirect walk and for filing cookies. They work only on their
 * arguments and keep no state.
 */
#include "diagnostics/unlock_http.h"

namespace kestivo {

bool redirectAllowed(const QUrl& from, const QUrl& to)
{
    const QString target = to.scheme().toLower();
    if (target != QLatin1String("http") && target != QLatin1String("https"))
        return false;
    return !(from.scheme().toLower() == QLatin1String("https") && target == QLatin1String("http"));
}

UnlockHeaders headersForHop(const QUrl& requested, const QUrl& current, const UnlockHeaders& headers)
{
    // The comparison is with the host first asked, not the previous hop, so each hop must be given
    // the caller's full headers.
    if (requested.host().toLower() == current.host().toLower())
        return headers;
    UnlockHeaders kept;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        const QString name = it.key().toLower();
        if (name != QLatin1String("authorization") && name != QLatin1String("cookie"))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

std::optional<QString> cookieDomainFor(const QString& host, const QString& domainAttribute)
{
    const QString h = host.toLower();
    QString d = domainAttribute.trimmed().toLower();
    if (d.startsWith(u'.'))
        d.remove(0, 1);
    if (d.isEmpty())
        return h;
    // A single label such as "com" would span unrelated sites.
    if (d.split(u'.', Qt::SkipEmptyParts).size() < 2)
        return std::nullopt;
    // The added dot makes the match end at a label: "a.example.com" belongs to "example.com",
    // "notexample.com" does not.
    if (h == d || h.endsWith(u'.' + d))
        return d;
    return std::nullopt;
}

} // namespace kestivo
