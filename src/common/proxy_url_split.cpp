/*
 * Cuts a proxy address apart by plain text search, decoding and validating nothing; the
 * credentials found first can be split further by the second function.
 */
#include "common/proxy_url_split.h"

#include <cstring>

namespace kestivo {

ProxyUrlSplit splitProxyUrl(const QString& url, std::initializer_list<const char*> schemes)
{
    QString rest = url.trimmed();
    for (const char* scheme : schemes) {
        if (rest.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
            rest = rest.mid(qsizetype(std::strlen(scheme)));
            break;
        }
    }
    ProxyUrlSplit split;
    const auto at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        split.userInfo = rest.left(at);
        rest = rest.mid(at + 1);
    }
    split.hostPort = rest;
    return split;
}

std::optional<ProxyCredentials> splitProxyCredentials(const QString& userInfo)
{
    // The first colon ends the user name, so "a:b:c" gives "a" and "b:c".
    const auto colon = userInfo.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    return ProxyCredentials { userInfo.left(colon), userInfo.mid(colon + 1) };
}

} // namespace kestivo
