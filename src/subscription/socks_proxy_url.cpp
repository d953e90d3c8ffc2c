/*
 * Splits a proxy address from the outside in: scheme and trailing slashes go first, then the user
 * info, then the port, and the host is what remains.
 */
#include "subscription/socks_proxy_url.h"

#include <QRegularExpression>
#include <QUrl>

namespace kestivo::subscription {

namespace {

QString percentDecoded(const QString& text)
{
    // A % without two hex digits after it marks the text as unencoded, so it stays whole: 50% is
    // kept, while a%40b becomes a@b.
    if (text.contains(QRegularExpression(QStringLiteral("%(?![0-9A-Fa-f]{2})"))))
        return text;
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

SocksProxyUrlError::SocksProxyUrlError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{ }

SocksProxyAddress parseSocksProxyUrl(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^socks5h?://"), QRegularExpression::CaseInsensitiveOption);
    QString rest = text.trimmed();
    rest.remove(scheme);
    while (rest.endsWith(u'/'))
        rest.chop(1);

    SocksProxyAddress address;
    // The last @ ends the user info, so a raw @ in a password survives: u:p@ss@h:1080 gives
    // password p@ss and host h.
    const auto at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        rest = rest.mid(at + 1);
        const auto colon = userInfo.indexOf(u':');
        const QString user = percentDecoded(colon >= 0 ? userInfo.left(colon) : userInfo);
        if (!user.isEmpty())
            address.username = user;
        if (colon >= 0)
            address.password = percentDecoded(userInfo.mid(colon + 1));
    }
    // The last colon is the port's, as an IPv6 host has its own: [::1]:1080 gives ::1 and 1080.
    const auto colon = rest.lastIndexOf(u':');
    bool portOk = false;
    if (colon >= 0) {
        address.host = rest.left(colon);
        address.port = rest.mid(colon + 1).toInt(&portOk);
        if (address.host.startsWith(u'[') && address.host.endsWith(u']'))
            address.host = address.host.mid(1, address.host.size() - 2);
    }
    if (address.host.isEmpty() || !portOk || address.port < 1 || address.port > 65535)
        throw SocksProxyUrlError(QStringLiteral("内置代理地址格式不对"));
    return address;
}

} // namespace kestivo::subscription
