/*
 * Answers questions about a proxies map without changing it or talking to the core. Small helpers
 * read single fields of an entry and treat a missing or wrongly typed one as unknown, and the
 * public functions build on them. decideGlobalFix tells whether GLOBAL needs a change; the two
 * pick functions go through a list of names in the caller's order and return a candidate, or
 * nothing when no name qualifies.
 */
#include "pipeline/global_seed.h"

#include "common/api_fallback.h"
#include "common/constant.h"

namespace kestivo {

namespace {

std::optional<QString> textAt(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return std::nullopt;
    return QString::fromStdString(object[key].get<std::string>());
}

// The result points into proxies, so it is good only while that map lives unchanged.
const Json* entryOf(const Json& proxies, const QString& name)
{
    if (!proxies.is_object())
        return nullptr;
    const auto it = proxies.find(name.toStdString());
    return it == proxies.end() ? nullptr : &*it;
}

bool isExcludedName(const QString& name)
{
    return isPseudoOutbound(name) || ApiFallback::isInternalName(name.toStdString());
}

bool isAliveTrue(const Json& entry)
{
    return entry.is_object() && entry.contains("alive") && entry["alive"].is_boolean() && entry["alive"].get<bool>();
}

bool typeIsBuiltIn(const Json& entry)
{
    const auto type = textAt(entry, "type");
    return type && isPseudoOutbound(*type);
}

} // namespace

QString globalFixText(GlobalFix fix)
{
    switch (fix) {
    case GlobalFix::none:
        return QStringLiteral("GlobalFix.none");
    case GlobalFix::replayUserPick:
        return QStringLiteral("GlobalFix.replayUserPick");
    case GlobalFix::reseed:
        break;
    }
    return QStringLiteral("GlobalFix.reseed");
}

// An unknown alive state counts as real: an empty optional differs from false, so only a reported
// false rules the name out.
bool isRealOutbound(const QString& name, const std::optional<QString>& type, std::optional<bool> alive)
{
    if (isExcludedName(name))
        return false;
    if (type && isPseudoOutbound(*type))
        return false;
    return alive != false;
}

bool isRealOutboundIn(const QString& name, const Json& proxies)
{
    const Json* entry = entryOf(proxies, name);
    std::optional<QString> type;
    std::optional<bool> alive;
    if (entry && entry->is_object()) {
        type = textAt(*entry, "type");
        if (entry->contains("alive") && (*entry)["alive"].is_boolean())
            alive = (*entry)["alive"].get<bool>();
    }
    return isRealOutbound(name, type, alive);
}

// The last history entry decides alone: an earlier success does not make up for a final delay of
// 0. Its time is not looked at; pickConfirmedAlive does that.
bool hasFreshDelay(const Json& entry)
{
    if (!entry.is_object() || !entry.contains("history") || !entry["history"].is_array() || entry["history"].empty())
        return false;
    const Json& last = entry["history"].back();
    return last.is_object() && last.contains("delay") && last["delay"].is_number() && last["delay"].get<double>() > 0;
}

std::optional<QString> pickAutoGroupForGlobal(const QStringList& names, const Json& proxies)
{
    std::optional<QString> best;
    std::size_t bestCount = 0;
    for (const QString& name : names) {
        const Json* group = entryOf(proxies, name);
        if (!group)
            continue;
        const QString type = textAt(*group, "type").value_or(QString()).toLower();
        if (type != QLatin1String("urltest") && type != QLatin1String("url-test") && type != QLatin1String("fallback"))
            continue;
        const auto now = textAt(*group, "now");
        if (!now || now->isEmpty() || isExcludedName(*now))
            continue;
        // The group's current choice is followed one step only, so the entry it names must itself
        // report alive and a positive delay.
        const Json* current = entryOf(proxies, *now);
        if (!current || !isAliveTrue(*current) || typeIsBuiltIn(*current) || !hasFreshDelay(*current))
            continue;
        const std::size_t count
            = group->contains("all") && (*group)["all"].is_array() ? (*group)["all"].size() : std::size_t(0);
        // The strict comparison keeps the earlier group on a tie: sizes 5, 8, 8 give the second.
        // The test for an empty best lets a group without a member list, counted as 0, still win
        // when it is the sole candidate.
        if (!best || count > bestCount) {
            best = name;
            bestCount = count;
        }
    }
    return best;
}

std::optional<QString> pickConfirmedAlive(const QStringList& names, const Json& proxies, const QDateTime& since)
{
    for (const QString& name : names) {
        const Json* entry = entryOf(proxies, name);
        if (!entry || !isAliveTrue(*entry) || isExcludedName(name) || typeIsBuiltIn(*entry))
            continue;
        if (!entry->contains("history") || !(*entry)["history"].is_array() || (*entry)["history"].empty())
            continue;
        const Json& last = (*entry)["history"].back();
        if (!last.is_object() || !last.contains("delay") || !last["delay"].is_number()
            || last["delay"].get<double>() <= 0)
            continue;
        const auto time = textAt(last, "time");
        if (!time)
            continue;
        // A time that does not parse gives an invalid QDateTime, and the node is skipped instead
        // of being taken as recent.
        const QDateTime at = QDateTime::fromString(*time, Qt::ISODateWithMs);
        if (at.isValid() && at >= since)
            return name;
    }
    return std::nullopt;
}

GlobalFix decideGlobalFix(const std::optional<QString>& now, const Json& proxies,
                          const std::optional<QString>& userPick)
{
    bool pickUsable = false;
    // A pick is usable when it is listed and not built in. Its alive state is not asked, so a pick
    // reported dead is still kept or replayed.
    if (userPick && !userPick->isEmpty() && !isExcludedName(*userPick)) {
        if (const Json* entry = entryOf(proxies, *userPick))
            pickUsable = !isPseudoOutbound(textAt(*entry, "type").value_or(QString()));
    }
    if (pickUsable)
        return now == userPick ? GlobalFix::none : GlobalFix::replayUserPick;
    // The lookup is needed because isRealOutboundIn knows neither type nor alive state of an
    // unlisted name and could call it real.
    const bool nowReal = now && !now->isEmpty() && entryOf(proxies, *now) && isRealOutboundIn(*now, proxies);
    return nowReal ? GlobalFix::none : GlobalFix::reseed;
}

} // namespace kestivo
