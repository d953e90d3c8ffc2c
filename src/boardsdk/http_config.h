#pragma once

// Transport settings built by the account layer.

#include <QString>

#include <optional>

namespace kestivo::boardsdk {

struct HttpConfig {
    std::optional<QString> userAgent;
    bool enableCertificatePinning = false;
    std::optional<QString> certificatePath;
    bool ignoreCertificateHostname = true;
    std::optional<QString> proxyUrl;
    std::optional<QString> fallbackProxyUrl;
    int connectTimeoutSeconds = 10;
    int receiveTimeoutSeconds = 30;
    int sendTimeoutSeconds = 30;

    /// Proxy addresses appear with host and port only.
    QString toString() const;
};

/// "host:port" of a proxy address, without scheme, user name or password.
QString proxyAddressForDisplay(const QString& url);

} // namespace kestivo::boardsdk
