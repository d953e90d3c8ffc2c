#include "app/controller/traffic_stats.h"

#include "common/log/ignored_failure.h"
#include "common/storage/key_value_store.h"

#include <limits>

namespace kestivo {

namespace {
// Stored totals come from a file anyone may have edited: a huge one keeps
// its ceiling instead of wrapping negative.
qint64 addCapped(qint64 total, qint64 delta)
{
    return total > std::numeric_limits<qint64>::max() - delta ? std::numeric_limits<qint64>::max() : total + delta;
}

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
    // A byte count is never negative: such a part counts as one that does
    // not parse.
    const auto count = [](const QString& part) {
        bool ok = false;
        const qint64 value = part.toLongLong(&ok);
        return ok && value >= 0 ? value : 0;
    };
    return { count(parts[0]), count(parts[1]) };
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
    m_lastUp = up;
    m_lastDown = down;
    if (deltaUp == 0 && deltaDown == 0)
        co_return;
    const QDateTime time = now();
    const QString today = dayKeyOf(time);
    if (today != m_dayKey) {
        persist();
        m_dayKey = today;
        m_dayUp = 0;
        m_dayDown = 0;
    }
    m_dayUp = addCapped(m_dayUp, deltaUp);
    m_dayDown = addCapped(m_dayDown, deltaDown);
    m_lifetimeUp = addCapped(m_lifetimeUp, deltaUp);
    m_lifetimeDown = addCapped(m_lifetimeDown, deltaDown);
    if (m_lastPersist.msecsTo(time) * 1000 > 9'999'999)
        persist();
}

void TrafficStats::persist()
{
    if (!m_store)
        return;
    m_lastPersist = now();
    try {
        m_store->setString(kDayPrefix + m_dayKey, pairText(m_dayUp, m_dayDown));
        m_store->setString(kLifetimeKey, pairText(m_lifetimeUp, m_lifetimeDown));
    } catch (...) {
        logIgnoredFailure(u"traffic");
    }
}

void TrafficStats::ensureLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    try {
        m_store = m_options.store ? m_options.store() : KeyValueStore::shared();
        m_dayKey = dayKeyOf(now());
        if (!m_store)
            return;
        // A value of another type reads as none, alone: it neither drops the
        // other totals nor skips the prune.
        const auto read = [this](const QString& key) {
            try {
                const auto text = m_store->getString(key);
                return parsePair(text ? &*text : nullptr);
            } catch (...) {
                return std::pair<qint64, qint64> { 0, 0 };
            }
        };
        std::tie(m_dayUp, m_dayDown) = read(kDayPrefix + m_dayKey);
        std::tie(m_lifetimeUp, m_lifetimeDown) = read(kLifetimeKey);
        pruneOldDays();
    } catch (...) {
        m_dayUp = m_dayDown = m_lifetimeUp = m_lifetimeDown = 0;
    }
}

void TrafficStats::pruneOldDays()
{
    const QString cutoff = dayKeyOf(now().addSecs(-2'592'000));
    for (const QString& key : m_store->keys()) {
        if (key.startsWith(kDayPrefix) && key.mid(kDayPrefix.size()) < cutoff)
            m_store->remove(key);
    }
}

} // namespace kestivo
