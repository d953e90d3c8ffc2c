#pragma once

// Bytes moved through the core per local calendar day and over all time,
// kept in the key-value preferences, from the cumulative counters the core
// reports on every lifecycle tick. At most one pair of writes per 10 s while
// traffic flows, plus one at each day change.

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <utility>

namespace kestivo {

class KeyValueStore;

class TrafficStats {
public:
    struct Options {
        /// The store, asked for once at the first sample; none: the
        /// process-wide store.
        std::function<std::shared_ptr<KeyValueStore>()> store;
        /// Local time now; none: the wall clock.
        std::function<QDateTime()> now;
    };

    static TrafficStats& instance();
    explicit TrafficStats(Options options);

    /// Feeds one pair of cumulative counters. Store failures are silent.
    QCoro::Task<> record(qint64 up, qint64 down);

    qint64 dayUp() const { return m_dayUp; }
    qint64 dayDown() const { return m_dayDown; }
    qint64 lifetimeUp() const { return m_lifetimeUp; }
    qint64 lifetimeDown() const { return m_lifetimeDown; }

    static inline const QString kDayPrefix = QStringLiteral("traffic_day_v1_");
    static inline const QString kLifetimeKey = QStringLiteral("traffic_lifetime_v1");
    /// yyyyMMdd of the local date.
    static QString dayKeyOf(const QDateTime& time);
    /// "12,34" -> (12, 34); anything but two comma-separated parts is (0, 0);
    /// a part that does not parse is 0.
    static std::pair<qint64, qint64> parsePair(const QString* text);

private:
    void ensureLoaded();
    void persist();
    void pruneOldDays();
    QDateTime now() const;

    Options m_options;
    std::shared_ptr<KeyValueStore> m_store;
    qint64 m_lastUp = 0;
    qint64 m_lastDown = 0;
    qint64 m_dayUp = 0;
    qint64 m_dayDown = 0;
    qint64 m_lifetimeUp = 0;
    qint64 m_lifetimeDown = 0;
    QString m_dayKey;
    QDateTime m_lastPersist = QDateTime::fromMSecsSinceEpoch(0);
    bool m_loaded = false;
};

} // namespace kestivo
