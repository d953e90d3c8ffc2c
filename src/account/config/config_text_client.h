#pragma once

// How a remote configuration source gets its document's text. The direct
// client asks the address once, without any proxy; a client that also tries
// the built-in fallback proxy can take its place through the factory the
// fetch is built with.

#include <QCoro/QCoroTask>
#include <QNetworkProxy>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {

class ConfigTextClient {
public:
    virtual ~ConfigTextClient() = default;
    /// The body of a 200 answer as UTF-8 text; none for any other status, a
    /// time-out, a connection failure or a body that is not UTF-8. Never
    /// fails.
    virtual QCoro::Task<std::optional<QString>> getString(QString url, std::chrono::milliseconds timeout) = 0;
};

using ConfigTextClientFactory = std::function<std::shared_ptr<ConfigTextClient>()>;

/// One direct GET, ignoring the application's and the system's proxy, with
/// the server certificate verified. Bodies beyond maxBodyBytes are refused.
class DirectConfigTextClient : public ConfigTextClient {
public:
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

    QCoro::Task<std::optional<QString>> getString(QString url, std::chrono::milliseconds timeout) override;

    /// One attempt, through the SOCKS5 proxy when one is given. netFail
    /// (when given) is set when the attempt timed out or failed, not when
    /// the server answered with another status.
    static QCoro::Task<std::optional<QString>> getOnce(QString url, std::chrono::milliseconds timeout,
                                                       std::shared_ptr<bool> netFail = {},
                                                       std::optional<QNetworkProxy> proxy = std::nullopt);
};

} // namespace kestivo::account
