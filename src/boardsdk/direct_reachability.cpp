/*
 * Remembers per host key until when the direct path is to be avoided and how many failures have
 * piled up. markDirectDead sets a mark, preferFallback consults it and lets a probe through once
 * it has expired, and clear forgets the key. The tables are shared and carry no lock, so calls
 * must not overlap between threads. Changes to the marks are reported through onChanged, except
 * those made by restore.
 */
#include "boardsdk/direct_reachability.h"

#include "common/log/ignored_failure.h"

#include <QHash>

#include <array>

namespace kestivo::boardsdk {

namespace {
constexpr std::array<int, 4> kDurationsSeconds { 300, 600, 1200, 1800 };
constexpr qint64 kProbeIntervalMs = 90'000;
constexpr qint64 kRestoreCapMs = 300'000;

// A key in deadUntil counts as marked even after its time has passed. The streak outlives the
// expiry too, so the next failure brings a longer mark.
struct Marks {
    QHash<QString, QDateTime> deadUntil;
    QHash<QString, int> streak;
    QHash<QString, QDateTime> probingSince;
};

Marks& marks()
{
    static Marks m;
    return m;
}

QString normalised(const QString& key)
{
    return key.trimmed().toLower();
}

// The listener runs after the change is made, and its exceptions stop here so they cannot fail the
// request that caused it.
void notify()
{
    if (!DirectReachability::onChanged)
        return;
    try {
        DirectReachability::onChanged(DirectReachability::snapshot());
    } catch (...) {
        logIgnoredFailure(u"DirectReachability");
    }
}
} // namespace

std::function<void(const Json&)> DirectReachability::onChanged;
DirectReachability::Clock DirectReachability::now = [] { return QDateTime::currentDateTime(); };

QString DirectReachability::keyOf(const QUrl& address)
{
    const QString host = address.host();
    return address.port() >= 0 ? host + u':' + QString::number(address.port()) : host;
}

std::chrono::seconds DirectReachability::markDirectDead(const QString& rawKey)
{
    const QString key = normalised(rawKey);
    auto& m = marks();
    const int streak = m.streak.value(key, 0);
    // The streak before this failure is the index, capped at the last entry: the first failure
    // gives 300 s, the second 600, the third 1200 and later ones 1800.
    const auto duration = std::chrono::seconds(kDurationsSeconds[size_t(std::min(streak, 3))]);
    m.streak.insert(key, streak + 1);
    m.deadUntil.insert(key, now().addSecs(duration.count()));
    // Ends a probe that failed, so a new one can start as soon as the new mark expires.
    m.probingSince.remove(key);
    notify();
    return duration;
}

// False means go direct: the key is unmarked, or this call has become the probe. While a probe is
// under way other callers stay on the fallback, for at most 90 s in case its result never arrives.
bool DirectReachability::preferFallback(const QString& rawKey, bool canProbe)
{
    const QString key = normalised(rawKey);
    auto& m = marks();
    auto until = m.deadUntil.find(key);
    if (until == m.deadUntil.end())
        return false;
    const QDateTime current = now();
    if (current < until.value())
        return true;
    auto probing = m.probingSince.find(key);
    // A caller that cannot probe leaves the slot free for one that can.
    if ((probing != m.probingSince.end() && probing.value().msecsTo(current) < kProbeIntervalMs) || !canProbe)
        return true;
    m.probingSince.insert(key, current);
    return false;
}

bool DirectReachability::clear(const QString& rawKey)
{
    const QString key = normalised(rawKey);
    auto& m = marks();
    m.streak.remove(key);
    m.probingSince.remove(key);
    const bool existed = m.deadUntil.remove(key) > 0;
    if (existed)
        notify();
    return existed;
}

bool DirectReachability::isMarked(const QString& key)
{
    return marks().deadUntil.contains(normalised(key));
}

void DirectReachability::reset()
{
    auto& m = marks();
    const bool existed = !m.deadUntil.isEmpty();
    m = Marks {};
    if (existed)
        notify();
}

// Expired marks are included, but running probes are not.
Json DirectReachability::snapshot()
{
    Json out = Json::object();
    const auto& m = marks();
    for (auto it = m.deadUntil.begin(); it != m.deadUntil.end(); ++it) {
        out[it.key().toStdString()] = Json { { "until", it.value().toMSecsSinceEpoch() },
                                             { "streak", std::max(1, m.streak.value(it.key(), 1)) } };
    }
    return out;
}

// Merges into the present marks, skipping malformed or expired entries one by one.
void DirectReachability::restore(const Json& value)
{
    if (!value.is_object())
        return;
    auto& m = marks();
    const QDateTime current = now();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const Json& entry = it.value();
        if (!entry.is_object() || !entry.contains("until") || !entry.at("until").is_number_integer())
            continue;
        const QDateTime until = QDateTime::fromMSecsSinceEpoch(entry.at("until").get<qint64>());
        if (until <= current)
            continue;
        const QString key = normalised(QString::fromStdString(it.key()));
        // A mark with 25 minutes left comes back with 5. The streak is kept, so another failure
        // still earns the longer duration.
        m.deadUntil.insert(key, std::min(until, current.addMSecs(kRestoreCapMs)));
        const Json streak = entry.value("streak", Json());
        m.streak.insert(key, streak.is_number_integer() && streak.get<qint64>() >= 1 ? int(streak.get<qint64>()) : 1);
    }
}

} // namespace kestivo::boardsdk
