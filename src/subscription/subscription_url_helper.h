#pragma once

// Subscription addresses as the client requests them: always with a scheme
// and with the "flag" parameter that tells the panel which client asks.

#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::subscription {

class SubscriptionUrlHelper {
public:
    /// The flag this client sends in the current configuration-source mode.
    static QString flagValue();
    /// The address with "https://" when it has no http(s) scheme and host,
    /// and with "flag" added unless its query has one. An address that cannot
    /// be parsed comes back as given. Never fails.
    static QString ensureZuviFlag(const QString& address);
    /// The same as ensureZuviFlag: every transfer requests this form.
    static QString ensureZuviFlagAndWrap(const QString& address) { return ensureZuviFlag(address); }
    /// The trimmed address, with "https://" in place of leading slashes when
    /// it has no http(s) scheme with a host.
    static QString ensureScheme(const QString& address);
    /// The address's path names an encrypted endpoint.
    static bool isEncryptedSubscriptionUrl(const QString& address);
    /// The "token" query value (even empty), else a last path segment of 16 or
    /// more lower-case hexadecimal characters.
    static std::optional<QString> extractTokenFromUrl(const QString& address);
    /// As extractTokenFromUrl, but any last path segment of 16 or more
    /// characters counts.
    static std::optional<QString> extractTokenFromSubscriptionUrl(const QString& address);
    /// The address on up to 4 other origins (scheme, host and port replaced),
    /// in the origins' order, never the address itself or a repeat.
    static QStringList mirrorOnOrigins(const QString& address, const QStringList& origins);
    /// A body of base64 characters only (no ":"), not a configuration.
    static bool looksZuviEncrypted(const QString& body);
    /// The decrypted configuration of an encrypted body; any other body, or
    /// one that does not decrypt, unchanged.
    static QString tryDecryptIfZuvi(const QString& body);
    /// A base64 list of share links (vless://, ss://, …): a generic
    /// subscription rather than a configuration.
    static bool looksLikeShareLinkList(const QString& text);
};

} // namespace kestivo::subscription
