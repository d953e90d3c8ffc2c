#pragma once

// What the desktop's proxy setting says right now, and the judgements made
// on it: how much of it is ours, and whether another local proxy program is
// in the way.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

/// One proxy server the setting names for one kind of traffic.
struct OsProxyEntry {
    /// "http", "https", "ftp", "socks"; "" where the setting names one
    /// server for everything.
    QString scheme;
    /// "host:port" ("[v6]:port"), or the host alone when it names no port.
    QString address;

    friend bool operator==(const OsProxyEntry&, const OsProxyEntry&) = default;
};

struct OsProxy {
    OsProxy() = default;
    OsProxy(bool isEnabled, QString serverText, QList<OsProxyEntry> servers = {})
        : enabled(isEnabled)
        , server(std::move(serverText))
        , entries(std::move(servers))
    { }

    /// A proxy is in force: one set by hand, or a configuration script.
    bool enabled = false;
    /// The proxy server text, or the configuration script's address, trimmed;
    /// "" when none.
    QString server;
    /// Every server set by hand, one per kind of traffic that has a host,
    /// also while the proxy is off; a configuration script is one entry of
    /// the kind "autoconfig". Left empty, the server text is read as the
    /// list ("host:port", or "http=host:port;https=host:port").
    QList<OsProxyEntry> entries;

    std::optional<int> port() const;
    /// The entries, or those the server text names when none are listed.
    QList<OsProxyEntry> servers() const;

    friend bool operator==(const OsProxy&, const OsProxy&) = default;
};

/// How much of the desktop's proxy this program set.
enum class ProxyOwnership {
    /// Off, a configuration script, or no server of ours in it: not to touch.
    notOurs,
    /// In force and every server it names is one of ours: switch it off.
    ours,
    /// In force with servers of ours beside servers someone else set (a
    /// SOCKS proxy the user added, say): only ours are taken out.
    oursBeside,
};

/// The one judgement of whether the desktop's proxy is ours. A server is
/// ours only when its address is exactly one of ourAddresses
/// ("127.0.0.1:789" is not "127.0.0.1:7890"); every other server counts as
/// someone else's. An unreadable setting (none) counts as ours when we have
/// an address: nothing says another program took it over, and a proxy left
/// on an ended core cuts the desktop off.
ProxyOwnership desktopProxyOwnership(const std::optional<OsProxy>& os, const QStringList& ourAddresses);

/// The kinds of traffic whose server is one of ourAddresses.
QStringList schemesOf(const OsProxy& os, const QStringList& ourAddresses);

/// The port of the first ":" followed by 2 to 5 digits and then a non-digit
/// or the end.
std::optional<int> osProxyPort(const QString& server);

/// The proxy is on, points at a loopback host and names a port other than ours.
bool isForeignOsProxy(const OsProxy& os, int ourPort);

} // namespace kestivo
