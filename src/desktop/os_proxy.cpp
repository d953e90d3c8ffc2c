#include "desktop/os_proxy.h"

#include <QRegularExpression>

namespace kestivo {

std::optional<int> OsProxy::port() const
{
    return osProxyPort(server);
}

bool sysProxyTakenOver(const std::optional<OsProxy>& os, const std::optional<QString>& marker)
{
    if (!os || !os->enabled || !marker || marker->isEmpty())
        return false;
    return !os->server.contains(*marker);
}

std::optional<int> osProxyPort(const QString& server)
{
    static const QRegularExpression pattern(QStringLiteral(R"(:([0-9]{2,5})(?:[^0-9]|$))"));
    const auto match = pattern.match(server);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

bool isForeignOsProxy(const OsProxy& os, int ourPort)
{
    if (!os.enabled)
        return false;
    static const QRegularExpression loopback(QStringLiteral(R"((^|[=/\s;])(127\.0\.0\.1|localhost|\[::1\])(:|$))"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!loopback.match(os.server).hasMatch())
        return false;
    const auto port = osProxyPort(os.server);
    return port && *port != ourPort;
}

} // namespace kestivo
