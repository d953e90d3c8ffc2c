/*
 * Turns a proxy host into a numeric address by letting a Qt name look-up and a timer report into
 * one completer that the coroutine waits on.
 */
#include "subscription/socks_host_resolver.h"

#include "common/async/completer.h"
#include "subscription/socks_proxy_url.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>

namespace kestivo::subscription {

namespace {

struct Lookup {
    QList<QHostAddress> addresses;
    std::optional<QString> error;
};

} // namespace

QCoro::Task<QString> resolveSocksProxyHost(QString host, int timeoutMs)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        co_return host;
    auto done = Completer<Lookup>::create();
    // Both callbacks are bound to this object, which dies with the coroutine frame, so whichever
    // is still pending then no longer fires.
    QObject context;
    const int id = QHostInfo::lookupHost(host, &context, [done](const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError)
            done->complete(Lookup { {}, info.errorString() });
        else
            done->complete(Lookup { info.addresses(), std::nullopt });
    });
    QTimer::singleShot(timeoutMs, &context, [done, id, timeoutMs] {
        QHostInfo::abortHostLookup(id);
        done->complete(Lookup { {}, QStringLiteral("TimeoutException after %1 ms").arg(timeoutMs) });
    });
    const Lookup result = co_await done->future();
    if (result.error)
        throw SocksProxyUrlError(QStringLiteral("内置代理地址解析失败: ") + *result.error);
    if (result.addresses.isEmpty())
        throw SocksProxyUrlError(QStringLiteral("内置代理地址解析为空"));
    for (const auto& address : result.addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            co_return address.toString();
    }
    co_return result.addresses.first().toString();
}

} // namespace kestivo::subscription
