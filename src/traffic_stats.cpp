/*
 * Turns the running up and down counters into daily and lifetime totals. record loads the stored
 * totals on its first call, adds the growth since the previous reading in memory, and has persist
 * write the sums at a change of day or once ten seconds have passed. Counts made since the last
 * write live only in memory.
 */
#include "traffic_stats.h"

#include "common/storage/key_value_store.h"

namespace kestivo {

namespace {
QString pairText(qint64 a, qint64 b)
{
    return QString::number(a) + QLatin1Char(',') + QString::number(b);
}
} // namespace

TrafficStats& TrafficStats::instance()
{
    static TrafficStats stats { Options {} };
    return stats;
}

TrafficStats::TrafficStats(Options options)
    : m_options(std::move(options))
{ }

QDateTime TrafficStats::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

QString TrafficStats::dayKeyOf(const QDateTime& time)
{
    const QDate date = time.date();
    return QString::number(date.year()) + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'))
        + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

std::pair<qint64, qint64> TrafficStats::parsePair(const QString* text)
{
    if (!text)
        return { 0, 0 };
    const QStringList parts = text->split(QLatin1Char(','));
    if (parts.size() != 2)
        return { 0, 0 };
    bool ok = false;
    const qint64 a = parts[0].toLongLong(&ok);
    // Taken before the second parse overwrites ok, so one bad half does not spoil the other: 12,x
    // gives 12 and 0.
    const qint64 first = ok ? a : 0;
    const qint64 b = parts[1].toLongLong(&ok);
    return { first, ok ? b : 0 };
}

QCoro::Task<> TrafficStats::record(qint64 up, qint64 down)
{
    ensureLoaded();
    qint64 deltaUp = up - m_lastUp;
    qint64 deltaDown = down - m_lastDown;
    // A counter below the last one restarted (a new core, a reset at
    // disconnect): all of it is new.
    if (deltaUp < 0)
        deltaUp = up;
    if (deltaDown < 0)
        deltaDown = down;
    // Stored even when nothing is added: after a fall from 500 to 0, a next reading of 600 must
    // count as 600, not 100.
    m_lastUp = up;
    m_lastDown = down;
    if (deltaUp == 0 && deltaDown == 0)
        co_return;
    const QDateTime time = now();
    const QString today = dayKeyOf(time);
    if (today != m_dayKey) {
        // Must run before the key changes, so the finished day's sums go under its own key.
        persist();
        m_dayKey = today;
        m_dayUp = 0;
        m_dayDown = 0;
    }
    m_dayUp += deltaUp;
    m_dayDown += deltaDown;
    m_lifetimeUp += deltaUp;
    m_lifetimeDown += deltaDown;
    // The product is in microseconds: 9999 ms gives 9,999,000 and waits, 10,000 ms gives
    // 10,000,000 and writes.
    if (m_lastPersist.msecsTo(time) * 1000 > 9'999'999)
        persist();
}

void TrafficStats::persist()
{
    if (!m_store)
        return;
    // Set before writing, so a failed write waits out the interval like a good one.
    m_lastPersist = now();
    try {
        m_store->setString(kDayPrefix + m_dayKey, pairText(m_dayUp, m_dayDown));
        m_store->setString(kLifetimeKey, pairText(m_lifetimeUp, m_lifetimeDown));
    } catch (...) { }
}

void TrafficStats::ensureLoaded()
{
    if (m_loaded)
        return;
    // Set first, so a failed load is not repeated.
    m_loaded = true;
    try {
        m_store = m_options.store ? m_options.store() : KeyValueStore::shared();
        m_dayKey = dayKeyOf(now());
        if (!m_store)
            return;
        const auto day = m_store->getString(kDayPrefix + m_dayKey);
        std::tie(m_dayUp, m_dayDown) = parsePair(day ? &*day : nullptr);
        const auto lifetime = m_store->getString(kLifetimeKey);
        std::tie(m_lifetimeUp, m_lifetimeDown) = parsePair(lifetime ? &*lifetime : nullptr);
        pruneOldDays();
    } catch (...) {
        m_dayUp = m_dayDown = m_lifetimeUp = m_lifetimeDown = 0;
    }
}

void TrafficStats::pruneOldDays()
{
    // Goes back 30 days, in seconds. Months and days are padded to two digits, so comparing keys
    // as text orders them by date.
    const QString cutoff = dayKeyOf(now().addSecs(-2'592'000));
    for (const QString& key : m_store->keys()) {
        if (key.startsWith(kDayPrefix) && key.mid(kDayPrefix.size()) < cutoff)
            m_store->remove(key);
    }
}

} // namespace kestivo
