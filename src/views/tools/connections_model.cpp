/*
 * Keeps a list model of connections in step with repeated polls of the core. Each tick schedules
 * the next one, refreshes the ages and starts a poll; a poll that brings a list goes through
 * apply(), which hides dismissed ids, hands vanished connections to the shared recent holder and
 * stores the rest in m_active. wanted() builds the filtered list for the chosen segment, and
 * diffTo() or resetTo() turns m_rows into it with the matching model signals. Coroutines hold a
 * QPointer to the model and test it after a wait, before touching members.
 */
#include "views/tools/connections_model.h"

#include "l10n/app_localizations.h"
#include "models/traffic.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"

#include <algorithm>

namespace kestivo {

namespace {

using namespace std::chrono_literals;

// Shown back to front: [a, b, c] becomes "c → b → a".
QString chainText(const QStringList& chains)
{
    if (chains.isEmpty())
        return QStringLiteral("-");
    QStringList reversed(chains.crbegin(), chains.crend());
    return reversed.join(QStringLiteral(" → "));
}

} // namespace

QString connectionAge(qint64 seconds)
{
    // A start time ahead of the clock gives a negative span, which counts as 0s.
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m%2s").arg(seconds / 60).arg(seconds % 60);
    // Seconds are dropped here: 7530 gives 7530 / 3600 = 2 and 330 / 60 = 5, so "2h5m".
    return QStringLiteral("%1h%2m").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

ConnectionsModel::ConnectionsModel(ConnectionsDeps deps, QObject* parent)
    : QAbstractListModel(parent)
    , m_deps(std::move(deps))
{
    // Filled in here so that data() can call it unchecked.
    if (!m_deps.now)
        m_deps.now = [] { return QDateTime::currentDateTime(); };
    // The recent list also grows from the core's request events.
    m_recentWatch = reactive::watch(m_deps.holders.get(requestsProvider).node(), [this](const auto&, const auto&) {
        if (m_segment == 1)
            diffTo(wanted());
    });
}

ConnectionsModel::~ConnectionsModel()
{
    // Null when start() was never called.
    if (m_next)
        m_next->cancel();
}

int ConnectionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ConnectionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Connection& c = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return c.id;
    case KeyRole:
        // The row number keeps two listings of one id apart: id "x" at rows 0 and 3 of Recent
        // gives "1-x-0" and "1-x-3".
        return QStringLiteral("%1-%2-%3").arg(m_segment).arg(c.id).arg(index.row());
    case DescRole:
        return c.desc();
    case ChainRole:
        return chainText(c.chains);
    case UploadRole:
        return TrafficValue(c.upload.value_or(0)).show();
    case DownloadRole:
        return TrafficValue(c.download.value_or(0)).show();
    case AgeRole:
        return connectionAge(c.start.toQDateTime().secsTo(m_deps.now()));
    case ProcessRole:
        return c.metadata.process;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConnectionsModel::roleNames() const
{
    return {
        { IdRole, "connectionId" }, { KeyRole, "rowKey" },        { DescRole, "desc" }, { ChainRole, "chain" },
        { UploadRole, "upload" },   { DownloadRole, "download" }, { AgeRole, "age" },   { ProcessRole, "processName" },
    };
}

void ConnectionsModel::start()
{
    if (m_running)
        return;
    // Not reset anywhere, so a second start() cannot begin another chain of ticks beside the
    // first.
    m_running = true;
    tick();
}

void ConnectionsModel::tick()
{
    // One timer drives the polls and the ages; a poll does not wait for the
    // one before it.
    const QPointer<ConnectionsModel> self(this);
    m_next = m_deps.scheduler->callAfter(1s, [self] {
        if (self)
            self->tick();
    });
    // Ages are worked out from the clock when data() is read, so no stored field changes and
    // diffTo() would not announce them. With no rows there is no valid index range to send.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1), { AgeRole });
    poll();
}

QCoro::Task<> ConnectionsModel::poll()
{
    const QPointer<ConnectionsModel> self(this);
    std::optional<QList<Connection>> live;
    try {
        live = co_await m_deps.fetch();
    } catch (const std::exception&) {
        // A failed poll leaves the rows as they are, and m_loading stays true until a first poll
        // succeeds.
        co_return;
    }
    if (!live || !self)
        co_return;
    self->apply(std::move(*live));
}

void ConnectionsModel::apply(QList<Connection> live)
{
    // Taken from the full answer, before dismissed rows are cut out: an id stays dismissed as long
    // as the core still lists it and is forgotten once it is gone.
    QSet<QString> liveIds;
    liveIds.reserve(live.size());
    for (const Connection& c : live)
        liveIds.insert(c.id);
    m_dismissed.intersect(liveIds);
    live.removeIf([this](const Connection& c) { return m_dismissed.contains(c.id); });
    recordClosed(liveIds, live);
    // Newest first; the stable sort keeps equal start times in the core's order.
    std::stable_sort(live.begin(), live.end(), [](const Connection& a, const Connection& b) {
        return a.start.microsecondsSinceEpoch() > b.start.microsecondsSinceEpoch();
    });
    m_active = std::move(live);
    if (m_loading) {
        m_loading = false;
        Q_EMIT loadingChanged();
    }
    if (m_segment == 0)
        diffTo(wanted());
}

// A connection of the previous poll that is missing now has finished: previous [a, b] with live
// {b, c} records a. The first poll has nothing to compare with and records nothing.
void ConnectionsModel::recordClosed(const QSet<QString>& liveIds, const QList<Connection>& kept)
{
    QList<Connection> finished;
    for (const Connection& c : std::as_const(m_previous))
        if (!liveIds.contains(c.id) && !m_dismissed.contains(c.id))
            finished.append(c);
    m_previous = kept;
    m_deps.holders.get(requestsProvider).addAll(finished);
}

bool ConnectionsModel::passes(const Connection& c) const
{
    if (m_filter.isEmpty())
        return true;
    const QString needle = m_filter.toLower();
    if (c.desc().toLower().contains(needle) || c.metadata.process.toLower().contains(needle))
        return true;
    return std::any_of(c.chains.begin(), c.chains.end(),
                       [&needle](const QString& chain) { return chain.toLower().contains(needle); });
}

QList<Connection> ConnectionsModel::wanted() const
{
    QList<Connection> source;
    if (m_segment == 0) {
        source = m_active;
    } else {
        // A named copy, so both reverse iterators below belong to the same list.
        const QList<Connection> recent = m_deps.holders.get(requestsProvider).state()->list();
        source = QList<Connection>(recent.crbegin(), recent.crend());
    }
    source.removeIf([this](const Connection& c) { return !passes(c); });
    return source;
}

// After each pass of the main loop, rows 0 to `row` equal those of `next`. Example: rows [a, b, c]
// and next [c, a, d]: b is removed, c moves from 1 to 0, a already fits, and d is inserted at 2.
void ConnectionsModel::diffTo(const QList<Connection>& next)
{
    const bool wasEmpty = m_rows.isEmpty();
    // Sized up front: growing a set of thousands of ids rehashes it again and
    // again, which costs more than the rest of a poll.
    QSet<QString> nextIds;
    nextIds.reserve(next.size());
    for (const Connection& c : next)
        nextIds.insert(c.id);
    // From the bottom up, so a removal does not shift the rows still to be checked.
    for (int row = static_cast<int>(m_rows.size()) - 1; row >= 0; --row) {
        if (!nextIds.contains(m_rows.at(row).id)) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    QSet<QString> known;
    known.reserve(m_rows.size());
    for (const Connection& c : std::as_const(m_rows))
        known.insert(c.id);
    for (int row = 0; row < next.size(); ++row) {
        const Connection& wantedRow = next.at(row);
        if (row < m_rows.size() && m_rows.at(row).id == wantedRow.id) {
            if (m_rows.at(row) != wantedRow) {
                m_rows[row] = wantedRow;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        // An id may be listed more than once (the recent list hears of a
        // finished connection from this page and from the core's events), so
        // a known id can still have no row left below this one.
        const int from = !known.contains(wantedRow.id)
            ? -1
            : static_cast<int>(std::find_if(m_rows.begin() + row, m_rows.end(),
                                            [&wantedRow](const Connection& c) { return c.id == wantedRow.id; })
                               - m_rows.begin());
        if (from < 0 || from == m_rows.size()) {
            beginInsertRows({}, row, row);
            m_rows.insert(row, wantedRow);
            endInsertRows();
        } else {
            // The id at `row` did not match, so `from` lies below it and the move always goes
            // upwards, which keeps the destination valid for beginMoveRows.
            beginMoveRows({}, from, from, {}, row);
            m_rows.move(from, row);
            endMoveRows();
            if (m_rows.at(row) != wantedRow) {
                m_rows[row] = wantedRow;
                Q_EMIT dataChanged(index(row), index(row));
            }
        }
    }
    // Extra copies of a repeated id are left below the wanted rows.
    if (m_rows.size() > next.size()) {
        beginRemoveRows({}, static_cast<int>(next.size()), static_cast<int>(m_rows.size()) - 1);
        m_rows.resize(next.size());
        endRemoveRows();
    }
    if (wasEmpty != m_rows.isEmpty())
        Q_EMIT emptyChanged();
}

// For a change of segment or filter, where the whole list is replaced instead of diffed.
void ConnectionsModel::resetTo(const QList<Connection>& next)
{
    const bool wasEmpty = m_rows.isEmpty();
    beginResetModel();
    m_rows = next;
    endResetModel();
    if (wasEmpty != m_rows.isEmpty())
        Q_EMIT emptyChanged();
}

void ConnectionsModel::setSegment(int segment)
{
    if (segment == m_segment || segment < 0 || segment > 1)
        return;
    // Set before the rows are rebuilt, because wanted() picks its source by it.
    m_segment = segment;
    Q_EMIT segmentChanged();
    resetTo(wanted());
}

void ConnectionsModel::setFilter(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_filter)
        return;
    m_filter = trimmed;
    Q_EMIT filterChanged();
    resetTo(wanted());
}

void ConnectionsModel::closeRow(int row)
{
    if (m_segment != 0 || row < 0 || row >= m_rows.size())
        return;
    const QString id = m_rows.at(row).id;
    // Remembered before the core is asked: a poll that still lists the connection would otherwise
    // bring the row back.
    m_dismissed.insert(id);
    m_deps.closeOne(id);
    // wanted() reads m_active, so without this the row would stay until the next poll.
    m_active.removeIf([&id](const Connection& c) { return c.id == id; });
    diffTo(wanted());
}

void ConnectionsModel::closeAllConnections()
{
    closeAllAfterConfirmation();
}

QCoro::Task<> ConnectionsModel::closeAllAfterConfirmation()
{
    const QPointer<ConnectionsModel> self(this);
    const auto& l10n = appLocalizations();
    const QString title = l10n.text(msg::tip);
    const QString text = l10n.text(msg::resetTip);
    const bool confirmed = co_await m_deps.confirm(title, text);
    if (!confirmed || !self)
        co_return;
    const bool closed = co_await self->m_deps.closeAll();
    // The poll that follows shows what the core still has open, whether or not the call succeeded.
    Q_UNUSED(closed);
    if (self)
        co_await self->poll();
}

void ConnectionsModel::copyProcess(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QString name = m_rows.at(row).metadata.process;
    if (name.isEmpty())
        return;
    m_deps.copy(name);
    m_deps.notify(appLocalizations().copiedPackageName(name));
}

} // namespace kestivo
