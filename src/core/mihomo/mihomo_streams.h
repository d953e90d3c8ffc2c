#pragma once

// The core's three live streams as samples: traffic rates, memory use and
// log lines. Each call makes a new stream that connects when listened to.

#include "core/mihomo/core_stream.h"

namespace kestivo {

struct TrafficSample {
    qint64 up = 0;
    qint64 down = 0;
    bool operator==(const TrafficSample&) const = default;
};

struct MemorySample {
    qint64 inuse = 0;
    qint64 oslimit = 0;
    bool operator==(const MemorySample&) const = default;
};

struct LogSample {
    QString type = QStringLiteral("info");
    QString payload;
    bool operator==(const LogSample&) const = default;
};

class MihomoStreams {
public:
    /// Over the pipe opener when there is one, else WebSockets to
    /// 127.0.0.1:port.
    MihomoStreams(std::optional<ByteStreamOpener> pipeOpener, quint16 port, QString secret,
                  std::chrono::milliseconds retryUnit = std::chrono::seconds(1));

    std::unique_ptr<CoreStream<TrafficSample>> traffic() const;
    std::unique_ptr<CoreStream<MemorySample>> memory() const;
    std::unique_ptr<CoreStream<LogSample>> logs() const;

    static TrafficSample parseTraffic(const Json& object);
    static MemorySample parseMemory(const Json& object);
    static LogSample parseLog(const Json& object);

    bool usesPipe() const { return m_pipeOpener.has_value(); }

private:
    CoreStreamConfig config(const QString& path) const;

    std::optional<ByteStreamOpener> m_pipeOpener;
    QString m_webSocketBase;
    QString m_secret;
    std::chrono::milliseconds m_retryUnit;
};

} // namespace kestivo
