#pragma once

// What the desktop's proxy setting says right now, and the judgements made
// on it: whether another program took it over from us, and whether another
// local proxy program is in the way.

#include <QString>

#include <optional>

namespace kestivo {

struct OsProxy {
    /// A proxy is in force: one set by hand, or a configuration script.
    bool enabled = false;
    /// The proxy server text, or the configuration script's address, trimmed;
    /// "" when none.
    QString server;

    std::optional<int> port() const;

    friend bool operator==(const OsProxy&, const OsProxy&) = default;
};

/// True only when the proxy is on, a marker is known and the server text
/// does not contain the marked address (a plain substring test).
bool sysProxyTakenOver(const std::optional<OsProxy>& os, const std::optional<QString>& marker);

/// The port of the first ":" followed by 2 to 5 digits and then a non-digit
/// or the end.
std::optional<int> osProxyPort(const QString& server);

/// The proxy is on, points at a loopback host and names a port other than ours.
bool isForeignOsProxy(const OsProxy& os, int ourPort);

} // namespace kestivo
