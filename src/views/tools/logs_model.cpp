#include "views/tools/logs_model.h"

#include "common/enum_traits.h"
#include "l10n/app_localizations.h"
#include "providers/app_config_notifier.h"
#include "providers/app_state_notifier.h"
#include "providers/holder_container.h"

namespace kestivo {

namespace {

int rankOf(LogLevel level)
{
    return static_cast<int>(level == LogLevel::app ? LogLevel::info : level);
}

LogLevel coreLevel(HolderContainer& holders)
{
    return holders.get(patchClashConfigProvider).state().logLevel;
}

} // namespace

bool logPassesLevel(LogLevel line, LogLevel configured)
{
    return rankOf(line) >= rankOf(configured);
}

LogsModel::LogsModel(LogsDeps deps, QObject* parent)
    : QAbstractListModel(parent)
    , m_deps(std::move(deps))
{
    m_latest = m_deps.holders.get(logsProvider).state()->list();
    m_state.logs = m_latest;
    m_shown = filtered();
    m_sourceWatch
        = reactive::watch(m_deps.holders.get(logsProvider).node(), [this](const auto&, const auto&) { onSource(); });
    m_levelWatch = reactive::watch(reactive::select(m_deps.holders.get(patchClashConfigProvider).node(),
                                                    [](const ClashConfig& c) { return c.logLevel; }),
                                   [this](LogLevel, LogLevel) { show(); });
    // Nothing to measure ahead: row heights are measured as rows appear and
    // kept per payload by the list.
    m_state.loading = false;
}

LogsModel::~LogsModel() = default;

int LogsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant LogsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    // Newest first: row 0 is the last line.
    const Log& log = m_shown.at(m_shown.size() - 1 - index.row());
    switch (role) {
    case PayloadRole:
        return log.payload;
    case TimeRole:
        return log.dateTime;
    case LevelRole:
        return enumName(log.logLevel);
    default:
        return {};
    }
}

QHash<int, QByteArray> LogsModel::roleNames() const
{
    return { { PayloadRole, "payload" }, { TimeRole, "dateTime" }, { LevelRole, "level" } };
}

void LogsModel::setScaffold(CommonScaffoldState* scaffold)
{
    if (scaffold == m_scaffold)
        return;
    m_scaffold = scaffold;
    Q_EMIT scaffoldChanged();
    if (!m_scaffold)
        return;
    const QPointer<LogsModel> self(this);
    m_scaffold->setOnKeywordsUpdate([self](const QStringList& keywords) {
        if (self)
            self->setKeywords(keywords);
    });
    m_scaffold->updateSearchState([self](const std::optional<AppBarSearchState>&) {
        AppBarSearchState search;
        search.onSearch = Identity<const std::function<void(const QString&)>>::make([self](const QString& text) {
            if (self)
                self->setQuery(text);
        });
        return std::optional<AppBarSearchState>(search);
    });
}

void LogsModel::onSource()
{
    const QList<Log> next = m_deps.holders.get(logsProvider).state()->list();
    if (next == m_latest)
        return;
    m_latest = next;
    const QPointer<LogsModel> self(this);
    m_throttle.call(
        FunctionTag::logs,
        [self] {
            if (self)
                self->refresh();
        },
        m_deps.throttle);
}

void LogsModel::refresh()
{
    if (m_latest != m_state.logs)
        setLogs(m_latest);
}

void LogsModel::setLogs(const QList<Log>& logs)
{
    m_state.logs = logs;
    show();
}

void LogsModel::setQuery(const QString& query)
{
    if (query == m_state.query)
        return;
    m_state.query = query;
    show();
}

void LogsModel::setKeywords(const QStringList& keywords)
{
    if (keywords == m_state.keywords)
        return;
    m_state.keywords = keywords;
    show();
}

void LogsModel::addKeyword(const QString& level)
{
    if (m_scaffold)
        m_scaffold->addKeyword(level);
    else if (!m_state.keywords.contains(level))
        setKeywords(m_state.keywords + QStringList { level });
}

QList<Log> LogsModel::filtered() const
{
    const LogLevel level = coreLevel(m_deps.holders);
    QList<Log> kept = m_state.list();
    kept.removeIf([level](const Log& log) { return !logPassesLevel(log.logLevel, level); });
    return kept;
}

void LogsModel::show()
{
    const QList<Log> next = filtered();
    if (next == m_shown)
        return;
    ++m_redraws;
    const bool wasEmpty = m_shown.isEmpty();
    // The usual change: lines dropped at the old end and added at the new
    // one. Find where the kept part of the shown lines starts in the next.
    qsizetype dropped = -1;
    for (qsizetype k = 0; k <= m_shown.size(); ++k) {
        const qsizetype kept = m_shown.size() - k;
        if (kept > next.size())
            continue;
        bool matches = true;
        for (qsizetype i = 0; i < kept && matches; ++i)
            matches = m_shown.at(k + i) == next.at(i);
        if (matches) {
            dropped = k;
            break;
        }
    }
    if (dropped < 0) {
        beginResetModel();
        m_shown = next;
        endResetModel();
    } else {
        // Rows run newest first: the oldest lines leave at the last rows,
        // new lines come in at the first.
        if (dropped > 0) {
            const int count = static_cast<int>(m_shown.size());
            beginRemoveRows({}, count - static_cast<int>(dropped), count - 1);
            m_shown.remove(0, dropped);
            endRemoveRows();
        }
        if (next.size() > m_shown.size()) {
            const qsizetype kept = m_shown.size();
            beginInsertRows({}, 0, static_cast<int>(next.size() - kept) - 1);
            m_shown.append(next.mid(kept));
            endInsertRows();
        }
    }
    if (wasEmpty != m_shown.isEmpty())
        Q_EMIT emptyChanged();
    Q_EMIT shownChanged();
}

void LogsModel::exportLogs()
{
    runExport();
}

QCoro::Task<> LogsModel::runExport()
{
    const QPointer<LogsModel> self(this);
    if (!m_deps.exportLogs)
        co_return;
    const QString title = appLocalizations().text(msg::exportLogs);
    std::optional<bool> saved;
    if (m_scaffold) {
        auto job = m_deps.exportLogs;
        saved = co_await m_scaffold->loadingRun<bool>(job, title);
    } else {
        saved = co_await m_deps.exportLogs();
    }
    if (!self || !saved.value_or(false) || !self->m_deps.showMessage)
        co_return;
    const auto& l10n = appLocalizations();
    self->m_deps.showMessage(l10n.text(msg::tip), l10n.text(msg::exportSuccess));
}

} // namespace kestivo
