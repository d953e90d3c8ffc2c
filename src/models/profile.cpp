/*
 * Reads subscription traffic figures from header-style text or the core's JSON, lists the override
 * rules in force, and creates and finds profiles. Unreadable figures become zero instead of
 * failing the whole record. New profiles get ids based on the clock, kept unique by a counter
 * shared across the process.
 */
#include "models/profile.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace kestivo {

namespace {

std::optional<qint64> decimal(const QString& piece)
{
    bool ok = false;
    const qint64 value = piece.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

qint64 numberOrZero(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number())
        return 0;
    try {
        return record::fromJsonValue<qint64>(*it);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

SubscriptionInfo SubscriptionInfo::formHString(const QString& text)
{
    QHash<QString, std::optional<qint64>> values;
    for (const QString& rawPart : text.split(QLatin1Char(';'))) {
        const QStringList pieces = rawPart.trimmed().split(QLatin1Char('='));
        if (pieces.size() < 2 || pieces.first().isEmpty())
            continue;
        // A repeated key keeps its last value, and a figure that is not a whole number is stored
        // as none and later read as 0.
        values.insert(pieces.first(), decimal(pieces.at(1)));
    }
    auto figure = [&](const QString& key) { return values.value(key).value_or(0); };
    return SubscriptionInfo { figure(QStringLiteral("upload")), figure(QStringLiteral("download")),
                              figure(QStringLiteral("total")), figure(QStringLiteral("expire")) };
}

std::optional<SubscriptionInfo> subscriptionInfoFormCore(const std::optional<Json>& map)
{
    if (!map || map->is_null())
        return std::nullopt;
    // Absent or null means no information, while a value of the wrong shape gives a default
    // record.
    if (!map->is_object())
        return SubscriptionInfo {};
    return SubscriptionInfo { numberOrZero(*map, "Upload"), numberOrZero(*map, "Download"), numberOrZero(*map, "Total"),
                              numberOrZero(*map, "Expire") };
}

QStringList OverrideData::runningRule() const
{
    QStringList values;
    if (!enable)
        return values;
    for (const Rule& r : rule.rules())
        values.append(r.value);
    return values;
}

Profile Profile::normal(const QString& url, const QList<Profile>& existing)
{
    static std::atomic<qint64> lastIssued { 0 };
    QSet<QString> taken;
    for (const Profile& p : existing)
        taken.insert(p.id);

    qint64 id = QDateTime::currentMSecsSinceEpoch();
    qint64 last = lastIssued.load();
    do {
        // Ids rise even when the clock stands still or goes back: with clock 1000, last id 1000
        // and 1001 taken, the result is 1002.
        id = std::max(id, last + 1);
        while (taken.contains(QString::number(id)))
            ++id;
    } while (!lastIssued.compare_exchange_weak(last, id));

    Profile profile;
    profile.id = QString::number(id);
    profile.url = url;
    return profile;
}

std::optional<Profile> getProfile(const QList<Profile>& profiles, const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    const auto it = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == *id; });
    return it == profiles.end() ? std::nullopt : std::optional<Profile>(*it);
}

} // namespace kestivo
