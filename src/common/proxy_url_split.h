#pragma once

// The first steps every reader of a proxy address takes: drop the scheme and
// split off the credentials at the last '@' (a password may itself hold '@').
// What each reader then accepts as host and port differs, so that stays theirs.

#include <QString>

#include <initializer_list>
#include <optional>

namespace kestivo {

struct ProxyUrlSplit {
    /// "user:password" as written, when the address carries an '@'.
    std::optional<QString> userInfo;
    /// What follows the credentials: host, port and anything after.
    QString hostPort;
};

/// Trims the text, drops the first of `schemes` it starts with (any case) and
/// splits at the last '@'.
ProxyUrlSplit splitProxyUrl(const QString& url, std::initializer_list<const char*> schemes);

struct ProxyCredentials {
    QString username;
    QString password;
};

/// User and password split at the first ':'; none without a ':'.
std::optional<ProxyCredentials> splitProxyCredentials(const QString& userInfo);

} // namespace kestivo
