#pragma once

// The controller's REST paths. Names of groups, nodes and providers,
// connection ids and DNS names are percent-encoded as a path segment or a
// query component, so that "/", "?", "#", "&" or a space in a name can never
// change which resource a request addresses.

#include <QString>

namespace kestivo::core_paths {

/// Everything but ALPHA, DIGIT, "-", ".", "_" and "~" percent-encoded (UTF-8).
QString encodeComponent(const QString& text);

QString proxy(const QString& group);
QString proxyDelay(const QString& name, const QString& url, int timeoutMs);
QString provider(const QString& name);
QString providerHealthCheck(const QString& name);
QString connection(const QString& id);
QString dnsQuery(const QString& name, const QString& type);
QString groupWeights(const QString& name);

} // namespace kestivo::core_paths
