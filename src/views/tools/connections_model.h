#pragma once

// The connections page: the core's live connections polled every second and
// diffed by id into the rows (changed rows updated, new ones inserted, gone
// ones removed), the recently finished ones, a filter over host, process and
// chain, closing one or all. The same 1 s tick refreshes every age.

#include "common/async/scheduler.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/connection.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class HolderContainer;

struct ConnectionsDeps {
    HolderContainer& holders;
    /// The live connections; none when the poll failed.
    Required<QCoro::Task<std::optional<QList<Connection>>>()> fetch;
    /// Asks the core to close one connection; not awaited.
    Required<void(QString)> closeOne;
    /// Asks the core to close all; true on success.
    Required<QCoro::Task<bool>()> closeAll;
    /// A confirmation (title, text): true when confirmed.
    Required<QCoro::Task<bool>(QString, QString)> confirm;
    /// Shows a short notice.
    Required<void(QString)> notify;
    /// Puts a text on the clipboard.
    Required<void(QString)> copy;
    // optional: the system clock when empty (tests fix the hour)
    std::function<QDateTime()> now = {};
    Scheduler* scheduler = &Scheduler::system();
};

/// "42s", "3m7s", "2h5m": whole units, cut off.
QString connectionAge(qint64 seconds);

class ConnectionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    /// 0: Active, 1: Recent.
    Q_PROPERTY(int segment READ segment WRITE setSegment NOTIFY segmentChanged FINAL)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged FINAL)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged FINAL)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KeyRole,
        DescRole,
        ChainRole,
        UploadRole,
        DownloadRole,
        AgeRole,
        ProcessRole,
    };

    explicit ConnectionsModel(ConnectionsDeps deps, QObject* parent = nullptr);
    ~ConnectionsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// One poll now, then one every second while the page lives.
    Q_INVOKABLE void start();
    QCoro::Task<> poll();

    bool loading() const { return m_loading; }
    int segment() const { return m_segment; }
    void setSegment(int segment);
    QString filter() const { return m_filter; }
    /// Surrounding spaces are dropped.
    void setFilter(const QString& text);
    bool empty() const { return m_rows.isEmpty(); }
    /// The rows as shown.
    const QList<Connection>& rows() const { return m_rows; }

    /// A swipe on an Active row: hidden at once and closed in the core.
    Q_INVOKABLE void closeRow(int row);
    /// The clear-all action: after confirmation, closes all and polls.
    Q_INVOKABLE void closeAllConnections();
    QCoro::Task<> closeAllAfterConfirmation();
    /// A long press on the process line.
    Q_INVOKABLE void copyProcess(int row);

Q_SIGNALS:
    void loadingChanged();
    void segmentChanged();
    void filterChanged();
    void emptyChanged();

private:
    void tick();
    void apply(QList<Connection> live);
    void recordClosed(const QSet<QString>& liveIds, const QList<Connection>& kept);
    bool passes(const Connection& connection) const;
    QList<Connection> wanted() const;
    /// Brings the rows to `next` with row moves, inserts, removes and updates.
    void diffTo(const QList<Connection>& next);
    void resetTo(const QList<Connection>& next);

    ConnectionsDeps m_deps;
    QList<Connection> m_active;
    QList<Connection> m_rows;
    QList<Connection> m_previous;
    QSet<QString> m_dismissed;
    bool m_loading = true;
    int m_segment = 0;
    QString m_filter;
    bool m_running = false;
    std::shared_ptr<ScheduledCall> m_next;
    reactive::Subscription m_recentWatch;
};

} // namespace kestivo
