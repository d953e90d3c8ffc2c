#pragma once

// Which proxy the account layer falls back to when a direct connection to the
// panel, the object storage, the routing backend or a subscription fails: the
// API proxy address of the remote configuration, else the client's own
// loopback SOCKS inbound while the running core's configuration carries it.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo::account {

/// Never fails; none when there is no such proxy.
QCoro::Task<std::optional<QString>> builtinProxyUrl();

/// The replaceable proxy-address operation of the hedged clients.
using ProxyUrlResolver = std::function<QCoro::Task<std::optional<QString>>()>;

} // namespace kestivo::account
