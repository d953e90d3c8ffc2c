#include "boardsdk/http_config.h"

#include "boardsdk/fallback_proxy.h"

namespace kestivo::boardsdk {

QString proxyAddressForDisplay(const QString& url)
{
    const ProxyAddress parsed = parseProxyConfig(url);
    if (parsed.host.contains(u':'))
        return u'[' + parsed.host + QStringLiteral("]:") + parsed.port;
    return parsed.host + u':' + parsed.port;
}

QString HttpConfig::toString() const
{
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("HttpConfig(userAgent: %1, enableCertificatePinning: %2, ignoreCertificateHostname: %3, "
                          "proxyUrl: %4)")
        .arg(userAgent.value_or(QStringLiteral("null")), b(enableCertificatePinning), b(ignoreCertificateHostname),
             proxyUrl ? proxyAddressForDisplay(*proxyUrl) : QStringLiteral("null"));
}

} // namespace kestivo::boardsdk
