#include "views/tools/logs_model.h"

#include "common/async/flow_await.h"
#include "common/enum_traits.h"
#include "common/extensions.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/is_current_page.h"
#include "ui/theme_manager.h"

#include <algorithm>

namespace kestivo {

namespace {

// The application's one list tag, shared with the custom rules list: their
// row texts hardly ever meet, and each page bounds the heights to its own
// row count as it reads them.
constexpr CacheTag kListTag = CacheTag::rules;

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
    , m_lists(m_deps.lists ? *m_deps.lists : ListMemory::global())
{
    // Back where the user left the list; at the newest line when that is
    // where it was, or the page is new.
    m_startOffset = std::max(m_lists.offset(kListTag), 0.0);
    m_latest = m_deps.holders.get(logsProvider).state();
    m_read = m_latest;
    m_readAdded = m_read->addedCount();
    m_state.logs = m_read->list();
    m_shown = filtered();
    m_sourceWatch
        = reactive::watch(m_deps.holders.get(logsProvider).node(), [this](const auto&, const auto&) { onSource(); });
    m_levelWatch = reactive::watch(reactive::select(m_deps.holders.get(patchClashConfigProvider).node(),
                                                    [](const ClashConfig& c) { return c.logLevel; }),
                                   [this](LogLevel, LogLevel) { show(); });
    if (!m_deps.rowHeight)
        m_deps.rowHeight = logRowHeight;
    // The page's parts go into its frame each time it becomes the page on
    // screen: the logs tab, or the tools page in the narrow layout.
    m_currentWatch = reactive::watch(
        isCurrentPageProvider(
            m_deps.holders, PageLabel::logs,
            [](PageLabel page, ViewMode mode) { return page == PageLabel::tools && mode == ViewMode::mobile; }),
        [this](bool, bool current) {
            if (current)
                installPageParts();
        },
        true);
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
    case HeightRole:
        return heightOf(log.payload);
    default:
        return {};
    }
}

QHash<int, QByteArray> LogsModel::roleNames() const
{
    return {
        { PayloadRole, "payload" }, { TimeRole, "dateTime" }, { LevelRole, "level" }, { HeightRole, "rowHeight" }
    };
}

double logRowHeight(const QString& payload, double textWidth)
{
    ThemeManager* theme = ThemeManager::current();
    Measure fallback;
    Measure& measure = theme ? theme->measure() : fallback;
    QFont bodyLarge;
    bodyLarge.setPixelSize(16);
    const double text = measure.computeTextSize(payload, bodyLarge, textWidth).height();
    return text + measure.bodySmallHeight() + 8 + measure.bodyMediumHeight() + 40 + 8;
}

double LogsModel::heightOf(const QString& payload) const
{
    if (m_textWidth <= 0)
        return 0;
    // The bound follows the line count: heights of lines long gone leave.
    m_lists.prepareExtents(kListTag, std::max(m_latest ? m_latest->size() : 0, m_shown.size()));
    return m_lists.extent(kListTag, payload, [&] { return m_deps.rowHeight(payload, m_textWidth); });
}

void LogsModel::setTextWidth(double width)
{
    if (width == m_textWidth)
        return;
    // Heights measured at another width are no longer right.
    if (m_textWidth > 0)
        m_lists.prepareExtents(kListTag, 0);
    m_textWidth = width;
    Q_EMIT textWidthChanged();
    if (!m_shown.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_shown.size()) - 1), { HeightRole });
    if (m_textWidth > 0 && !m_preloadStarted) {
        m_preloadStarted = true;
        preload();
    }
}

QCoro::Task<> LogsModel::preload()
{
    const QPointer<LogsModel> self(this);
    if (m_deps.holders.use(isMobileViewProvider)->get() && m_deps.mobileDelay.count() > 0) {
        co_await sleepFor(m_deps.mobileDelay);
        if (!self)
            co_return;
    }
    const QList<Log> logs = self->m_latest ? self->m_latest->list() : QList<Log> {};
    self->m_lists.prepareExtents(kListTag, logs.size());
    for (const QList<Log>& part : batch(logs)) {
        // One turn of the event loop per ten rows keeps the page responsive.
        co_await sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        for (const Log& log : part)
            self->heightOf(log.payload);
    }
    self->m_state.loading = false;
    Q_EMIT self->loadingChanged();
}

bool LogsModel::followsNewest() const
{
    return m_lists.followsEnd(kListTag);
}

void LogsModel::userScrolled(double offsetFromNewest)
{
    const bool follows = followsNewest();
    // The newest line is this list's end.
    m_lists.userScrolled(kListTag, std::max(offsetFromNewest, 0.0), 0);
    if (follows != followsNewest())
        Q_EMIT followsNewestChanged();
}

void LogsModel::setScaffold(CommonScaffoldState* scaffold)
{
    if (scaffold == m_scaffold)
        return;
    m_scaffold = scaffold;
    Q_EMIT scaffoldChanged();
    installPageParts();
}

void LogsModel::installPageParts()
{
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
    // Thousands of lines a second land here: only note the newest list.
    const Identity<FixedList<Log>>& next = m_deps.holders.get(logsProvider).state();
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
    if (!m_latest)
        return;
    const FixedList<Log>& latest = *m_latest;
    const bool sameItems = m_read && m_read->sharesItems(latest);
    const qint64 seen = m_readAdded;
    m_read = m_latest;
    m_readAdded = latest.addedCount();
    if (!sameItems) {
        // A new list (the profile changed): read it whole.
        const QList<Log> all = latest.list();
        if (all != m_state.logs)
            setLogs(all);
        return;
    }
    // The same list moved on: new lines at its end, the oldest gone from its
    // front. Only those are read and filtered.
    const QList<Log> added = latest.addedSince(seen);
    const qsizetype kept = std::clamp<qsizetype>(latest.size() - added.size(), 0, m_state.logs.size());
    applyChange(m_state.logs.size() - kept, added);
}

bool LogsModel::passes(const Log& log, LogLevel level) const
{
    return logPassesLevel(log.logLevel, level) && m_state.passes(log);
}

void LogsModel::applyChange(qsizetype dropped, const QList<Log>& added)
{
    if (dropped == 0 && added.isEmpty())
        return;
    const LogLevel level = coreLevel(m_deps.holders);
    qsizetype shownDropped = 0;
    for (qsizetype i = 0; i < dropped; ++i) {
        if (passes(m_state.logs.at(i), level))
            ++shownDropped;
    }
    m_state.logs.remove(0, dropped);
    m_state.logs.append(added);
    QList<Log> shownAdded;
    for (const Log& log : added) {
        if (passes(log, level))
            shownAdded.append(log);
    }
    if (shownDropped > 0 || !shownAdded.isEmpty())
        updateRows(shownDropped, shownAdded);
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
    QList<Log> kept;
    for (const Log& log : m_state.logs) {
        if (passes(log, level))
            kept.append(log);
    }
    return kept;
}

void LogsModel::show()
{
    const QList<Log> next = filtered();
    if (next == m_shown)
        return;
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
    if (dropped >= 0) {
        updateRows(dropped, next.mid(m_shown.size() - dropped));
        return;
    }
    ++m_redraws;
    const bool wasEmpty = m_shown.isEmpty();
    beginResetModel();
    m_shown = next;
    endResetModel();
    if (wasEmpty != m_shown.isEmpty())
        Q_EMIT emptyChanged();
    Q_EMIT shownChanged();
}

void LogsModel::updateRows(qsizetype dropped, const QList<Log>& added)
{
    ++m_redraws;
    const bool wasEmpty = m_shown.isEmpty();
    // Rows run newest first: the oldest lines leave at the last rows, new
    // lines come in at the first.
    if (dropped > 0) {
        const int count = static_cast<int>(m_shown.size());
        beginRemoveRows({}, count - static_cast<int>(dropped), count - 1);
        m_shown.remove(0, dropped);
        endRemoveRows();
    }
    if (!added.isEmpty()) {
        beginInsertRows({}, 0, static_cast<int>(added.size()) - 1);
        m_shown.append(added);
        endInsertRows();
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
    const QString title = appLocalizations().text(msg::exportLogs);
    std::optional<bool> saved;
    if (m_scaffold) {
        auto job = m_deps.exportLogs.function();
        saved = co_await m_scaffold->loadingRun<bool>(job, title);
    } else {
        saved = co_await m_deps.exportLogs();
    }
    if (!self || !saved.value_or(false))
        co_return;
    const auto& l10n = appLocalizations();
    self->m_deps.showMessage(l10n.text(msg::tip), l10n.text(msg::exportSuccess));
}

} // namespace kestivo
