#pragma once

// The address a SOCKS5 proxy's host stands for: a literal address unchanged,
// else a name look-up of at most three seconds that prefers IPv4.

#include <QCoro/QCoroTask>
#include <QString>

namespace kestivo::subscription {

/// Throws SocksProxyUrlError "内置代理地址解析失败: <reason>" when the look-up
/// fails or times out, "内置代理地址解析为空" when it yields nothing.
QCoro::Task<QString> resolveSocksProxyHost(QString host, int timeoutMs = 3000);

} // namespace kestivo::subscription
