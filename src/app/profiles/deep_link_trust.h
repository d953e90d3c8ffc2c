#pragma once

// Whether an address handed in by a deep link may be imported at all: its
// host must be one the remote configuration names as a panel or
// subscription host, over HTTPS, or over plain HTTP only where the
// configuration itself names that host with plain HTTP.

#include <QString>
#include <QStringList>

namespace kestivo {

/// "https" always; "http" only when a configured address has scheme "http"
/// and the same host; nothing else, and nothing without a host.
bool pushUrlSchemeAllowed(const QString& address, const QStringList& configured);

/// The address's host is among the hosts of the panel and subscription
/// addresses, and its scheme is allowed. False for empty lists.
bool isTrustedPushUrl(const QString& address, const QStringList& panelUrls, const QStringList& subscriptionUrls);

} // namespace kestivo
