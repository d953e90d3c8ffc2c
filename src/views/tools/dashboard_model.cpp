/*
 * Supplies the figures of a live monitor page from two sources. Traffic samples and running totals
 * are read from shared holders whenever the page asks, while memory, the connection count and
 * today's totals are cached in members by tick(), which runs once on construction and then on a
 * one-second timer. Both sources report through the single changed() signal, after which the page
 * reads the cards and rates again. The curve is computed on request from the same samples, scaled
 * to the size the page passes in.
 */
#include "views/tools/dashboard_model.h"

#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_state_notifier.h"

#include <QPointer>

#include <algorithm>

namespace kestivo {

namespace {

// `labelKey` is a localization key, looked up on each call; the other arguments go into the map as
// given.
QVariantMap card(const QString& id, const QString& labelKey, const QString& value, const QString& icon,
                 const QString& color)
{
    return { { QStringLiteral("id"), id },
             { QStringLiteral("label"), appLocalizations().text(labelKey) },
             { QStringLiteral("value"), value },
             { QStringLiteral("icon"), icon },
             { QStringLiteral("color"), color } };
}

} // namespace

DashboardModel::DashboardModel(ToolsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // One handler for both holders, so a new sample or total refreshes the page without waiting
    // for the next tick.
    const auto notify = [this](const auto&, const auto&) { Q_EMIT changed(); };
    m_watches.push_back(reactive::watch(m_services.holders.get(trafficsProvider).node(), notify));
    m_watches.push_back(reactive::watch(m_services.holders.get(totalTrafficProvider).node(), notify));
    // Ticks are not waited for: a slow core can have two in flight.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { detachTask(tick()); });
    // A first reading right away; the timer alone would leave the cached figures at 0 for the
    // first second.
    detachTask(tick());
    m_timer.start();
}

// A tick still waiting is not cancelled here; it finds its QPointer null and stops.
DashboardModel::~DashboardModel() = default;

QCoro::Task<> DashboardModel::tick()
{
    QPointer<DashboardModel> self(this);
    // This copy lives in the coroutine frame, so the calls below do not depend on a model that may
    // be destroyed during the wait.
    auto services = m_services;
    const qint64 memory = services.getMemory();
    auto reading = services.getConnections();
    const QList<Connection> connections = co_await reading;
    if (!self)
        co_return;
    const auto today = services.todayTraffic();
    // All four members are written after the wait and announced once, so the cards do not show
    // half of a reading.
    self->m_memory = memory;
    self->m_connections = int(connections.size());
    self->m_todayUp = today.first;
    self->m_todayDown = today.second;
    Q_EMIT self->changed();
}

QVariantList DashboardModel::cards() const
{
    const auto& samples = m_services.holders.get(trafficsProvider).state();
    // Before the first sample arrives, both rates are shown as zero.
    const Traffic newest = samples->isEmpty() ? Traffic(0, 0) : samples->last();
    const Traffic& total = m_services.holders.get(totalTrafficProvider).state();
    return {
        card(QStringLiteral("up"), QStringLiteral("uploadRate"), newest.up().show(), QStringLiteral("arrow_upward"),
             QStringLiteral("#FB8C00")),
        card(QStringLiteral("down"), QStringLiteral("downloadRate"), newest.down().show(),
             QStringLiteral("arrow_downward"), QStringLiteral("#43A047")),
        card(QStringLiteral("memory"), QStringLiteral("coreMemory"), TrafficValue(m_memory).show(),
             QStringLiteral("memory"), QStringLiteral("#1E88E5")),
        card(QStringLiteral("connections"), QStringLiteral("activeConnections"), QString::number(m_connections),
             QStringLiteral("lan"), QStringLiteral("#8E24AA")),
        card(QStringLiteral("totalUp"), QStringLiteral("totalUpload"), total.up().show(), QStringLiteral("upload"),
             QStringLiteral("#FB8C00")),
        card(QStringLiteral("totalDown"), QStringLiteral("totalDownload"), total.down().show(),
             QStringLiteral("download"), QStringLiteral("#43A047")),
        card(QStringLiteral("todayUp"), QStringLiteral("todayUpload"), TrafficValue(m_todayUp).show(),
             QStringLiteral("today_outlined"), QStringLiteral("#00897B")),
        card(QStringLiteral("todayDown"), QStringLiteral("todayDownload"), TrafficValue(m_todayDown).show(),
             QStringLiteral("today"), QStringLiteral("#3949AB")),
    };
}

QString DashboardModel::chartLabel() const
{
    return appLocalizations().text(QStringLiteral("downloadRateCurve"));
}

QList<qreal> DashboardModel::downRates() const
{
    QList<qreal> rates;
    for (const Traffic& sample : m_services.holders.get(trafficsProvider).state()->list())
        rates.append(qreal(sample.down().value()));
    return rates;
}

QList<QPointF> DashboardModel::sparklinePoints(const QList<qreal>& values, qreal width, qreal height)
{
    // A single value would make the step below divide by zero.
    if (values.size() < 2)
        return {};
    const qreal max = *std::max_element(values.begin(), values.end());
    // The largest value is the divisor of the scale, so it has to be above 0.
    if (max <= 0)
        return {};
    QList<QPointF> points;
    // n values span n - 1 gaps. For [0, 50, 100] on 200 × 40 the step is 100 and the points are
    // (0, 40), (100, 20) and (200, 0); y grows downwards, hence the subtraction from the height.
    const qreal step = width / qreal(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i)
        points.append(QPointF(step * qreal(i), height - values.at(i) / max * height));
    return points;
}

} // namespace kestivo

namespace kestivo {

// Nothing is cached and an invokable has no notify signal, so the page has to call this again
// after changed() or a resize.
QVariantList DashboardModel::chartPoints(qreal width, qreal height) const
{
    QVariantList list;
    for (const QPointF& point : sparklinePoints(downRates(), width, height))
        list.append(point);
    return list;
}

QString DashboardModel::title() const
{
    return appLocalizations().text(QStringLiteral("realtimeMonitor"));
}

} // namespace kestivo
