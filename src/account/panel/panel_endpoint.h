#pragma once

// Panel addresses compared as endpoints: host (lower case, without a trailing
// dot, IPv6 in brackets) and a port other than the scheme's default. Scheme,
// user information, path, query and fragment do not take part.

#include <QList>
#include <QString>
#include <QStringList>

namespace kestivo::account {

QString panelEndpointKey(const QString& url);
bool panelListContains(const QStringList& list, const QString& url);
/// True for an empty list.
bool panelListAllows(const QStringList& list, const QString& url);
/// current when the list is empty or holds it; else the first reachable
/// address the list holds; else current.
QString resolveRebuildDomain(const QString& current, const QStringList& panelList, const QStringList& reachable);
/// Trimmed, with "https://" in front when it has no http(s) scheme.
QString normalizePanelUrl(const QString& url);

} // namespace kestivo::account
