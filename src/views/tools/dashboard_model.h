#pragma once

// The real-time monitor: upload and download rates with a curve of the
// recent download rate, the core's memory, the open connections, the
// totals of the running connection and today's totals. Memory, connections
// and today's totals are read once a second while the page is open.

#include "common/reactive.h"
#include "views/tools/tools_services.h"

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestivo {

class DashboardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tools page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    /// [{id, label, value, icon, color}] in the order of the page: upload
    /// and download rate, core memory and connections, totals, today.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed FINAL)
    Q_PROPERTY(QString chartLabel READ chartLabel CONSTANT FINAL)
    /// The download rates of the recent samples, oldest first.
    Q_PROPERTY(QList<qreal> downRates READ downRates NOTIFY changed FINAL)

public:
    explicit DashboardModel(ToolsServices services, QObject* parent = nullptr);
    ~DashboardModel() override;

    QVariantList cards() const;
    QString chartLabel() const;
    QList<qreal> downRates() const;
    qint64 memory() const { return m_memory; }
    int connections() const { return m_connections; }

    /// One reading of memory, connections and today's totals.
    QCoro::Task<> tick();

    /// The curve's points on a w × h area: none for fewer than two values or
    /// a largest value of 0 or less; the largest touches the top, 0 the
    /// bottom.
    static QList<QPointF> sparklinePoints(const QList<qreal>& values, qreal width, qreal height);
    /// The curve of the current samples for the page.
    Q_INVOKABLE QVariantList chartPoints(qreal width, qreal height) const;

Q_SIGNALS:
    void changed();

public:
    QString title() const;

private:
    ToolsServices m_services;
    QTimer m_timer;
    qint64 m_memory = 0;
    int m_connections = 0;
    qint64 m_todayUp = 0;
    qint64 m_todayDown = 0;
    std::vector<reactive::Subscription> m_watches;
};

} // namespace kestivo
