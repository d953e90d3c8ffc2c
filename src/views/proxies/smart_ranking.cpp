/*
 * Turns the core's weight reply into a rank per node and shares the result across the process.
 * ensureFresh decides whether a group needs a fetch and lets its callers wait on one Completer per
 * group. run does the fetch, parses it with parseList, stamps the time, publishes a new SmartRanks
 * value and then releases the waiters. The maps have no lock, so calls must stay on one thread.
 */
#include "views/proxies/smart_ranking.h"

#include "common/async/detached_task.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

QList<SmartWeight> SmartWeight::parseList(const std::optional<Json>& raw)
{
    QList<SmartWeight> out;
    if (!raw || !raw->is_object())
        return out;
    const auto weights = raw->find("weights");
    if (weights == raw->end() || !weights->is_array())
        return out;
    for (const Json& entry : *weights) {
        if (!entry.is_object())
            continue;
        const auto name = entry.find("Name");
        const auto weight = entry.find("Weight");
        // Both fields must be there with the right type. An entry whose weight is the string "3"
        // is dropped, and the entries after it move up one rank.
        if (name == entry.end() || !name->is_string() || weight == entry.end() || !weight->is_number())
            continue;
        out.append({ QString::fromStdString(name->get<std::string>()), weight->get<double>() });
    }
    return out;
}

QString SmartRank::text() const
{
    // std::round takes halves away from zero. The core's figure is capped
    // where a whole number of that size still converts exactly.
    constexpr double kLimit = 1e15;
    // Rounding comes first, then the clamp keeps the cast to qint64 in range: rank 1 with weight
    // 2.5 gives "#1 · 3".
    return QStringLiteral("#%1 · %2").arg(rank).arg(qint64(std::clamp(std::round(weight), -kLimit, kLimit)));
}

// Only a reference is kept, so a scheduler passed in must outlive this object.
SmartRanking::SmartRanking(Scheduler* scheduler)
    : m_scheduler(scheduler ? *scheduler : Scheduler::system())
{ }

SmartRanking& SmartRanking::instance()
{
    static SmartRanking ranking;
    return ranking;
}

std::optional<SmartRank> SmartRanking::of(const QString& group, const QString& node) const
{
    const SmartRanks& ranks = m_ranks->get();
    const auto it = ranks.constFind(group);
    if (it == ranks.cend())
        return std::nullopt;
    const auto rank = it->constFind(node);
    return rank == it->cend() ? std::nullopt : std::optional<SmartRank>(*rank);
}

QCoro::Task<> SmartRanking::ensureFresh(QString group, Fetch fetch, Log log)
{
    // A fetch stamped 59 s ago still counts as fresh; at exactly 60 s a new one starts.
    if (const auto at = m_fetchedAt.constFind(group); at != m_fetchedAt.cend()
        && m_scheduler.now() - *at < std::chrono::duration_cast<std::chrono::nanoseconds>(kFreshFor))
        co_return;
    auto pending = m_inFlight.value(group);
    if (!pending) {
        pending = Completer<bool>::create();
        // Inserted before the task starts, because run removes the entry itself and may finish
        // without suspending; a later insert would leave a finished Completer in the map.
        m_inFlight.insert(group, pending);
        detachTask(run(group, std::move(fetch), std::move(log), pending));
    }
    co_await pending->future();
}

QCoro::Task<> SmartRanking::run(QString group, Fetch fetch, Log log, std::shared_ptr<Completer<bool>> done)
{
    try {
        auto request = fetch(group);
        const std::optional<Json> raw = co_await std::move(request);
        const QList<SmartWeight> list = SmartWeight::parseList(raw);
        QString summary;
        if (!raw) {
            summary = QStringLiteral("请求失败");
        } else if (list.isEmpty()) {
            QString reason;
            if (raw->is_object()) {
                for (const char* key : { "message", "error" }) {
                    const auto it = raw->find(key);
                    if (it != raw->end()) {
                        reason = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString::fromStdString(it->dump());
                        break;
                    }
                }
            }
            summary = QStringLiteral("内核暂无数据 ") + reason;
        } else {
            summary = QStringLiteral("%1 个节点").arg(list.size());
        }
        if (log)
            log(QStringLiteral("[smart] 排名 ") + group + QStringLiteral(": ") + summary);
        // Reached for a missing or empty reply too, which then also counts as fetched for a minute
        // and replaces the group's ranks with none. Only an exception skips the stamp.
        m_fetchedAt.insert(group, m_scheduler.now());
        // A rank is the place in the core's list; a name listed twice keeps
        // its first place.
        QHash<QString, SmartRank> ranked;
        ranked.reserve(list.size());
        // For the names a, b, a, c the ranks are a 1, b 2 and c 4, since a repeated name still
        // uses up its place.
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!ranked.contains(list[i].name))
                ranked.insert(list[i].name, SmartRank { int(i + 1), list[i].weight });
        SmartRanks next = m_ranks->get();
        next.insert(group, ranked);
        m_ranks->set(next);
        // Removed before the waiters are released, so one that calls ensureFresh again cannot join
        // this finished run. The comparison spares an entry that belongs to another Completer.
        if (m_inFlight.value(group) == done)
            m_inFlight.remove(group);
        done->complete(true);
    } catch (...) {
        if (m_inFlight.value(group) == done)
            m_inFlight.remove(group);
        done->completeError(std::current_exception());
    }
}

} // namespace kestivo
