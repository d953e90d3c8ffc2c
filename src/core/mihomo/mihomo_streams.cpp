/*
 * Makes the traffic, memory and log streams of the core. Each factory pairs a path, put into a
 * configuration by config(), with the static parser that turns a JSON object into a sample. The
 * parsers replace missing fields with defaults instead of failing.
 */
#include "core/mihomo/mihomo_streams.h"

#include <cmath>

namespace kestivo {

namespace {

// Drops the fraction towards zero: 12.9 gives 12 and -1.5 gives -1. A missing key or a value that
// is not a number, even the text "12", gives 0.
qint64 integerOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    return qint64(std::trunc(it->get<double>()));
}

// The fallback stands in only for a missing or null value; an empty string is kept. Other types
// become their JSON text, so 5 gives "5".
QString textOf(const Json& object, const char* key, const QString& fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

MihomoStreams::MihomoStreams(std::optional<ByteStreamOpener> pipeOpener, quint16 port, QString secret,
                             std::chrono::milliseconds retryUnit)
    : m_pipeOpener(std::move(pipeOpener))
    , m_webSocketBase(QStringLiteral("ws://127.0.0.1:") + QString::number(port))
    , m_secret(std::move(secret))
    , m_retryUnit(retryUnit)
{ }

// Passes on both the WebSocket base and the optional opener.
CoreStreamConfig MihomoStreams::config(const QString& path) const
{
    return { m_webSocketBase, path, m_secret, m_pipeOpener, m_retryUnit };
}

std::unique_ptr<CoreStream<TrafficSample>> MihomoStreams::traffic() const
{
    return std::make_unique<CoreStream<TrafficSample>>(config(QStringLiteral("/traffic")), &parseTraffic);
}

std::unique_ptr<CoreStream<MemorySample>> MihomoStreams::memory() const
{
    return std::make_unique<CoreStream<MemorySample>>(config(QStringLiteral("/memory")), &parseMemory);
}

std::unique_ptr<CoreStream<LogSample>> MihomoStreams::logs() const
{
    // The level is part of the path, so the core is asked for debug lines too.
    return std::make_unique<CoreStream<LogSample>>(config(QStringLiteral("/logs?level=debug")), &parseLog);
}

TrafficSample MihomoStreams::parseTraffic(const Json& object)
{
    return { integerOf(object, "up"), integerOf(object, "down") };
}

MemorySample MihomoStreams::parseMemory(const Json& object)
{
    return { integerOf(object, "inuse"), integerOf(object, "oslimit") };
}

LogSample MihomoStreams::parseLog(const Json& object)
{
    return { textOf(object, "type", QStringLiteral("info")), textOf(object, "payload", QString()) };
}

} // namespace kestivo
