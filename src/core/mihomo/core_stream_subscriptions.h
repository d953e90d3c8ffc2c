#pragma once

// The core handler's hold on the core's streams: after every start it
// subscribes to traffic, memory and logs on the route that holds at that
// moment, keeps the latest samples, hands every log line to the TUN
// self-heal check and, while log forwarding is on, posts it to the core
// message bus. When the traffic stream gives up, all three are made anew
// 3 s later.

#include "core/mihomo/mihomo_streams.h"

#include <QDateTime>

#include <functional>

namespace kestivo {

/// Where the current core's streams are; absent while there is no core.
struct CoreStreamEndpoint {
    std::optional<ByteStreamOpener> pipeOpener;
    quint16 port = 0;
    QString secret;
};

class CoreStreamSubscriptions {
public:
    using EndpointSource = std::function<std::optional<CoreStreamEndpoint>()>;
    using LogCheck = std::function<void(const QString& payload)>;

    struct Timing {
        std::chrono::milliseconds retryUnit { 1000 };
        std::chrono::milliseconds resubscribeDelay { 3000 };
    };

    CoreStreamSubscriptions(EndpointSource endpoint, LogCheck selfHealCheck, Timing timing);
    explicit CoreStreamSubscriptions(EndpointSource endpoint, LogCheck selfHealCheck = {})
        : CoreStreamSubscriptions(std::move(endpoint), std::move(selfHealCheck), Timing {})
    { }

    /// Drops the three subscriptions and makes them anew.
    void subscribe();
    /// Cancels everything and forgets the streams and the latest samples.
    void stop();
    void setLogForwarding(bool on) { m_forwardLogs = on; }

    const std::optional<TrafficSample>& latestTraffic() const { return m_traffic; }
    const QDateTime& latestTrafficAt() const { return m_trafficAt; }
    const std::optional<MemorySample>& latestMemory() const { return m_memory; }
    /// Whether the current streams run over the core's socket.
    bool usesPipe() const { return m_streams && m_streams->usesPipe(); }

private:
    void startLogSubscription();
    void scheduleResubscribe();

    EndpointSource m_endpoint;
    LogCheck m_selfHealCheck;
    Timing m_timing;
    std::unique_ptr<MihomoStreams> m_streams;
    std::unique_ptr<CoreStream<TrafficSample>> m_trafficSub;
    std::unique_ptr<CoreStream<MemorySample>> m_memorySub;
    std::unique_ptr<CoreStream<LogSample>> m_logSub;
    std::optional<TrafficSample> m_traffic;
    QDateTime m_trafficAt;
    std::optional<MemorySample> m_memory;
    QObject m_context;
    QTimer m_resubscribe;
    bool m_forwardLogs = false;
};

} // namespace kestivo
