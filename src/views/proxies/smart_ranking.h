#pragma once

// The ranks of smart groups as the core weighs their members, kept for the
// whole process and fetched at most once a minute per group, one fetch at a
// time shared by every card and row of the group.

#include "common/async/completer.h"
#include "common/async/scheduler.h"
#include "common/json.h"
#include "common/reactive.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

struct SmartWeight {
    QString name;
    double weight = 0;
    bool operator==(const SmartWeight&) const = default;

    /// The "weights" list of the core's reply; entries of the wrong shape
    /// are skipped, anything but an object with a list gives none.
    static QList<SmartWeight> parseList(const std::optional<Json>& raw);
};

struct SmartRank {
    int rank = 0;
    double weight = 0;
    bool operator==(const SmartRank&) const = default;
    /// "#<rank> · <weight rounded, halves away from zero>".
    QString text() const;
};

/// Group -> node -> its rank: a card's lookup costs the same in a group of
/// any size.
using SmartRanks = QHash<QString, QHash<QString, SmartRank>>;

class SmartRanking {
public:
    static constexpr std::chrono::seconds kFreshFor { 60 };
    using Fetch = std::function<QCoro::Task<std::optional<Json>>(QString group)>;
    using Log = std::function<void(const QString&)>;

    /// scheduler: null for the system clock.
    explicit SmartRanking(Scheduler* scheduler = nullptr);
    static SmartRanking& instance();

    std::optional<SmartRank> of(const QString& group, const QString& node) const;
    /// Fetches the group's ranks unless fetched within the last minute;
    /// joins a fetch in flight. A failing fetch leaves the group stale.
    QCoro::Task<> ensureFresh(QString group, Fetch fetch, Log log);

    /// Raised on every publication.
    std::shared_ptr<reactive::Value<SmartRanks>> ranks() const { return m_ranks; }

private:
    QCoro::Task<> run(QString group, Fetch fetch, Log log, std::shared_ptr<Completer<bool>> done);

    Scheduler& m_scheduler;
    std::shared_ptr<reactive::Source<SmartRanks>> m_ranks = reactive::Source<SmartRanks>::make(SmartRanks {});
    QHash<QString, Scheduler::TimePoint> m_fetchedAt;
    QHash<QString, std::shared_ptr<Completer<bool>>> m_inFlight;
};

} // namespace kestivo
