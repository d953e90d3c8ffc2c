#pragma once

// The logs page: the application's bounded log list, newest at the top,
// filtered by level keywords, a search text and the core's configured log
// level. Changes of the list reach the rows at most once per 300 ms, as the
// oldest rows removed and the new ones inserted, never as a reset.

#include "common/async/throttler.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/view_states.h"
#include "state/holders/fixed_list.h"
#include "widgets/common_scaffold_state.h"
#include "widgets/list_memory.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace kestivo {

class HolderContainer;

struct LogsDeps {
    HolderContainer& holders;
    /// Packs and saves the diagnostics archive; false when the save was
    /// cancelled.
    Required<QCoro::Task<bool>()> exportLogs;
    /// A message dialog (title, text).
    Required<void(QString, QString)> showMessage;
    std::chrono::milliseconds throttle { 300 };
    /// Where the list was left and the measured row heights, kept across
    /// visits of the page (the process's stores when none).
    std::optional<ListMemory> lists = {};
    /// A row's height for a payload laid out in the given text width.
    // optional: the interface's text measurement when empty (tests count the rows measured)
    std::function<double(const QString& payload, double textWidth)> rowHeight = {};
    /// In the narrow layout the preload waits this long first.
    std::chrono::milliseconds mobileDelay { 300 };
};

/// A log row's height: the payload in the large body style at the text
/// width, a small-body line, 8, a medium-body line, and 48 of padding.
double logRowHeight(const QString& payload, double textWidth);

/// Whether a line shows at the core's log level: its level ranks at least
/// as high, the application's own lines counting as info.
bool logPassesLevel(LogLevel line, LogLevel configured);

class LogsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged FINAL)
    /// Moves on with every change of the shown lines.
    Q_PROPERTY(int revision READ redraws NOTIFY shownChanged FINAL)
    /// How far from the newest line the list starts: where the user left it
    /// on an earlier visit, or 0 when that was at the newest line.
    Q_PROPERTY(double startOffset READ startOffset CONSTANT FINAL)
    /// Whether new lines should scroll the list to them: only while the user
    /// left it at the newest line (or never scrolled it).
    Q_PROPERTY(bool followsNewest READ followsNewest NOTIFY followsNewestChanged FINAL)
    /// The width the rows give their payload; set by the page as it lays
    /// out. The first one starts measuring the rows ahead.
    Q_PROPERTY(double textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged FINAL)
    /// The page's frame: the keyword strip and the search field.
    Q_PROPERTY(kestivo::CommonScaffoldState* scaffold READ scaffold WRITE setScaffold NOTIFY scaffoldChanged FINAL)

public:
    enum Role { PayloadRole = Qt::UserRole + 1, TimeRole, LevelRole, HeightRole };

    explicit LogsModel(LogsDeps deps, QObject* parent = nullptr);
    ~LogsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const { return m_state.loading; }
    bool empty() const { return m_shown.isEmpty(); }
    /// Oldest first; the rows show them newest first.
    const QList<Log>& shown() const { return m_shown; }
    const LogsState& state() const { return m_state; }
    /// How many times the shown lines changed.
    int redraws() const { return m_redraws; }

    CommonScaffoldState* scaffold() const { return m_scaffold; }
    void setScaffold(CommonScaffoldState* scaffold);

    double textWidth() const { return m_textWidth; }
    void setTextWidth(double width);
    /// Measures the rows of the current lines ahead, ten per turn of the
    /// event loop, then ends the loading state.
    QCoro::Task<> preload();

    double startOffset() const { return m_startOffset; }
    bool followsNewest() const;
    /// A user scroll ended this far from the newest line.
    Q_INVOKABLE void userScrolled(double offsetFromNewest);

    void setQuery(const QString& query);
    void setKeywords(const QStringList& keywords);
    /// A tap on a row's level chip.
    Q_INVOKABLE void addKeyword(const QString& level);
    /// The export action.
    Q_INVOKABLE void exportLogs();
    QCoro::Task<> runExport();

Q_SIGNALS:
    void loadingChanged();
    void emptyChanged();
    void scaffoldChanged();
    void shownChanged();
    void followsNewestChanged();
    void textWidthChanged();

private:
    void onSource();
    void refresh();
    /// The source list lost `dropped` lines at its front and gained `added`.
    void applyChange(qsizetype dropped, const QList<Log>& added);
    bool passes(const Log& log, LogLevel level) const;
    void setLogs(const QList<Log>& logs);
    /// Filters every line again (a filter or the whole list changed).
    void show();
    /// The shown lines lost `dropped` at their oldest end and gained `added`.
    void updateRows(qsizetype dropped, const QList<Log>& added);
    QList<Log> filtered() const;
    double heightOf(const QString& payload) const;
    /// Puts the page's search and keyword hooks into its frame.
    void installPageParts();

    LogsDeps m_deps;
    LogsState m_state;
    /// The newest source list heard of, and the one m_state.logs mirrors with
    /// how many lines had been added to it then.
    Identity<FixedList<Log>> m_latest;
    Identity<FixedList<Log>> m_read;
    qint64 m_readAdded = 0;
    QList<Log> m_shown;
    // The page's own: a window left open by a closed page must not swallow
    // the first change a new one sees.
    Throttler m_throttle;
    int m_redraws = 0;
    QPointer<CommonScaffoldState> m_scaffold;
    // Measuring a row on its first read fills the height cache.
    mutable ListMemory m_lists;
    double m_startOffset = 0;
    double m_textWidth = 0;
    bool m_preloadStarted = false;
    reactive::Subscription m_currentWatch;
    reactive::Subscription m_sourceWatch;
    reactive::Subscription m_levelWatch;
};

} // namespace kestivo
