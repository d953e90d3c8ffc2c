#pragma once

// The SOCKS5 proxy through which the panel is reached when its direct path is
// blocked: its URL, the check that it answers, and the settings that passed.
// Proxy addresses in log lines show host and port only.

#include "common/async/completer.h"
#include "common/async/owner_token.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestivo::boardsdk {

struct ProxyAddress {
    QString host;
    QString port;
    std::optional<QString> username;
    std::optional<QString> password;
};

/// "socks5h://user:pass@host:port" and the shorter forms.
ProxyAddress parseProxyConfig(const QString& url);

/// A proxy that passed its check.
struct VerifiedProxy {
    QString address;
    quint16 port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
};

class FallbackProxy {
public:
    FallbackProxy() = default;
    FallbackProxy(const FallbackProxy&) = delete;
    FallbackProxy& operator=(const FallbackProxy&) = delete;

    const std::optional<QString>& url() const { return m_url; }
    const std::optional<VerifiedProxy>& settings() const { return m_settings; }
    bool verificationPending() const { return m_pending != nullptr; }
    int epoch() const { return m_epoch; }

    /// Sets the URL (empty counts as absent); returns false when nothing changed.
    bool setUrl(const std::optional<QString>& url);
    /// Starts a check of the current URL in the background.
    void startVerification();
    /// Waits for a pending check, at most the given time; its outcome is ignored.
    QCoro::Task<> awaitPending(int timeoutMs);
    /// Forgets URL, settings and the pending check.
    void clear();

private:
    QCoro::Task<> verify(int epoch, QString url, std::shared_ptr<Completer<bool>> done);

    std::optional<QString> m_url;
    std::optional<VerifiedProxy> m_settings;
    int m_epoch = 0;
    std::shared_ptr<Completer<bool>> m_pending;
    OwnerToken m_owner;
};

} // namespace kestivo::boardsdk
