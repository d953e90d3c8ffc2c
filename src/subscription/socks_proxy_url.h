#pragma once

// The address of a fallback SOCKS5 proxy as the remote configuration and the
// fallback inbound write it: [socks5[h]://][user[:password]@]host:port.

#include <QString>

#include <optional>
#include <stdexcept>

namespace kestivo::subscription {

struct SocksProxyAddress {
    /// An IPv6 literal without its brackets.
    QString host;
    int port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
};

/// A socket failure of the fallback proxy's address: callers treat it like
/// any other connection failure.
class SocksProxyUrlError : public std::runtime_error {
public:
    explicit SocksProxyUrlError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

/// Throws SocksProxyUrlError "内置代理地址格式不对" without a host or a port
/// from 1 to 65535.
SocksProxyAddress parseSocksProxyUrl(const QString& text);

} // namespace kestivo::subscription
