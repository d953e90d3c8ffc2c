#pragma once

// The loopback SOCKS5 inbound through which the client sends its own requests
// when the panel, the remote configuration or a subscription cannot be
// reached directly: its port (one of 28910..28919, kept across launches), its
// credentials (generated once, kept across launches in the per-user protected
// form) and its URL, plus the rule that names the client's internal entries
// of the core configuration.

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace kestivo {

struct InboundCredentials {
    QString user;
    QString pass;
};

class ApiFallback {
public:
    static constexpr const char* kPortKey = "zuvi_api_inbound_port_v1";
    static constexpr const char* kAuthKey = "zuvi_api_inbound_auth_v1";
    static constexpr int kFirstPort = 28910;
    static constexpr int kLastPort = 28919;

    static constexpr const char* kFallbackName = "__zuvi_api_fallback__";
    static constexpr const char* kGroupName = "__zuvi_api_group__";
    static constexpr const char* kInboundName = "__zuvi_api_inbound__";

    /// The port the next listener will use.
    static int inboundPort();
    /// The port of the last listener written into a configuration.
    static std::optional<int> activePort();
    static void setActivePort(std::optional<int> port);

    /// Called with the new port when it changes (errors ignored); one
    /// listener, the newest panel client build's.
    static void setOnInboundPortChanged(std::function<void(int)> listener);

    /// Reads the stored port once per process; the current port.
    static QCoro::Task<int> loadInboundPort();
    /// Chooses, adopts and stores the port for the next configuration.
    static QCoro::Task<int> pickInboundPort(QSet<int> usedPorts);
    static QCoro::Task<int> chooseInboundPort(QSet<int> usedPorts, int current, std::optional<int> active);
    static QCoro::Task<InboundCredentials> inboundCredentials();
    /// "socks5://user:pass@127.0.0.1:port".
    static QCoro::Task<QString> inboundSocksUrlWithAuth();
    /// Begins with "__zuvi_api_" and ends with "__".
    static bool isInternalName(const std::optional<QString>& name);
    /// The same for a name in UTF-8.
    static bool isInternalName(std::string_view name);

    static bool canBindLoopback(int port);
    /// Forgets everything held for the process (the stored values stay).
    static void resetForTests();

private:
    static void setInboundPort(int port);
};

} // namespace kestivo
