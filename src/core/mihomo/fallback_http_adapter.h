#pragma once

// Sends every request over loopback TCP first and falls back to the core's
// local socket when TCP cannot connect; the first TCP success settles the
// route on TCP, the second socket rescue on the socket, for the rest of the
// controller's life.

#include "core/mihomo/control_route.h"
#include "core/mihomo/core_http_client.h"

#include <functional>
#include <optional>

namespace kestivo {

class FallbackHttpAdapter final : public HttpTransport {
public:
    using RouteSettled = std::function<void(ControlRoute, std::optional<QString> reason)>;

    FallbackHttpAdapter(std::unique_ptr<HttpTransport> tcp, std::unique_ptr<HttpTransport> pipe,
                        RouteSettled onRouteSettled = {}, int settleThreshold = 2);

    QCoro::Task<HttpResponse> fetch(HttpRequest request) override;
    /// Closes the TCP transport only.
    void close(bool force) override;

    ControlRoute route() const { return m_route; }
    int pipeSuccesses() const { return m_pipeSuccesses; }
    const std::optional<QString>& lastPipeError() const { return m_lastPipeError; }
    const std::optional<QString>& lastTcpError() const { return m_lastTcpError; }

private:
    void settle(ControlRoute route);

    std::unique_ptr<HttpTransport> m_tcp;
    std::unique_ptr<HttpTransport> m_pipe;
    int m_settleThreshold;
    RouteSettled m_onRouteSettled;
    ControlRoute m_route = ControlRoute::undecided;
    int m_pipeSuccesses = 0;
    std::optional<QString> m_lastPipeError;
    std::optional<QString> m_lastTcpError;
};

} // namespace kestivo
