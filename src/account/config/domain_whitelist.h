#pragma once

// Guards against a poisoned remote configuration: when the build names
// allowed domain suffixes ("ZUVI_ALLOWED_DOMAINS", comma-separated), panel
// addresses whose host lies outside them are dropped before any request goes
// to them. An empty setting turns the whitelist off.

#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::account {

class DomainWhitelist {
public:
    /// The build's suffixes: trimmed, lower-case, distinct, in order.
    static QStringList suffixes();
    static bool enabled() { return !suffixes().isEmpty(); }
    static QStringList filter(const QStringList& addresses);
    static bool isAllowed(const QString& address);
    static bool isHostAllowed(const QString& host);
    /// Never matches an IP literal.
    static bool hostMatches(const QString& host, const QStringList& suffixes);
    /// The lower-case host of an address or bare host; none when the hand-cut
    /// host and a standard parser's host disagree.
    static std::optional<QString> hostOf(const QString& text);

    /// Reads the build value again (it is read once, on first use).
    static void reload();
};

} // namespace kestivo::account
