/*
 * Holds three live streams of the current core and keeps the newest traffic and memory samples for
 * readers. subscribe() asks m_endpoint where the core is, discards the old streams and opens new
 * ones. Only the traffic stream reports its end, which arms a single timer that runs subscribe()
 * again for all of them.
 */
#include "core/mihomo/core_stream_subscriptions.h"

#include "core/mihomo/mihomo_message.h"

#include <QCoreApplication>

namespace kestivo {

namespace {
// A stream may end, or be replaced, from inside its own callback.
template <typename T> void dropLater(std::unique_ptr<T>& stream)
{
    if (!stream)
        return;
    // Cancelled at once, so no sample arrives before the queued delete; the pointer is empty on
    // return and can take a new stream.
    stream->cancel();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [s = stream.release()] { delete s; }, Qt::QueuedConnection);
}
} // namespace

CoreStreamSubscriptions::CoreStreamSubscriptions(EndpointSource endpoint, LogCheck selfHealCheck, Timing timing)
    : m_endpoint(std::move(endpoint))
    , m_selfHealCheck(std::move(selfHealCheck))
    , m_timing(timing)
{
    m_resubscribe.setSingleShot(true);
    QObject::connect(&m_resubscribe, &QTimer::timeout, &m_context, [this] {
        if (m_endpoint())
            subscribe();
    });
}

void CoreStreamSubscriptions::subscribe()
{
    // Without a core the present streams and samples stay as they are; clearing them is left to
    // stop().
    const auto endpoint = m_endpoint();
    if (!endpoint)
        return;
    dropLater(m_trafficSub);
    dropLater(m_memorySub);
    dropLater(m_logSub);
    m_streams
        = std::make_unique<MihomoStreams>(endpoint->pipeOpener, endpoint->port, endpoint->secret, m_timing.retryUnit);

    m_trafficSub = m_streams->traffic();
    m_trafficSub->listen(
        [this](const TrafficSample& sample) {
            m_traffic = sample;
            // In UTC: the sample's age is all that is read, and the local
            // time zone would stat its file at each of these samples.
            m_trafficAt = QDateTime::currentDateTimeUtc();
        },
        [this] { scheduleResubscribe(); });
    m_memorySub = m_streams->memory();
    m_memorySub->listen([this](const MemorySample& sample) { m_memory = sample; });
    startLogSubscription();
}

void CoreStreamSubscriptions::startLogSubscription()
{
    // An existing log stream is kept; subscribe() gets a new one because it has dropped the old
    // one first.
    if (m_logSub || !m_streams)
        return;
    m_logSub = m_streams->logs();
    m_logSub->listen([this](const LogSample& sample) {
        if (m_selfHealCheck)
            m_selfHealCheck(sample.payload);
        // Read for each line, so switching the forwarding needs no new subscription.
        if (m_forwardLogs) {
            clashMessage().post(
                Json { { "type", "log" }, { "data", { { "LogLevel", sample.type }, { "Payload", sample.payload } } } });
        }
    });
}

void CoreStreamSubscriptions::scheduleResubscribe()
{
    if (!m_endpoint())
        return;
    m_resubscribe.start(m_timing.resubscribeDelay);
}

void CoreStreamSubscriptions::stop()
{
    // Stopped first, so a pending resubscribe cannot bring the streams back.
    m_resubscribe.stop();
    dropLater(m_trafficSub);
    dropLater(m_memorySub);
    dropLater(m_logSub);
    m_streams.reset();
    m_traffic.reset();
    m_trafficAt = {};
    m_memory.reset();
}

} // namespace kestivo
