/*
 * Runs the network check step by step and publishes each result as it arrives. start() takes the
 * host, the connection state and the port once, then hands them to the coroutine run(), which
 * fills the lookup, direct and proxied lists in that order. m_running admits one run at a time and
 * holds back copying until the last step is in. The live connection state is watched separately
 * and does not affect a run.
 */
#include "views/diagnostics/net_check_page_model.h"

#include "common/async/detached_task.h"
#include "diagnostics/net_check_report.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace kestivo {

NetCheckPageModel::NetCheckPageModel(NetCheckPageDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_domain(m_deps.targets.defaultHost)
{
    // The run time is optional; without it connectedNow() stays false. A signal goes out when a
    // value appears or vanishes, so none to 5 raises it and 5 to 6 does not.
    if (m_deps.runTime)
        m_runTimeWatch = reactive::watch(m_deps.runTime, [this](const auto& before, const auto& after) {
            if (before.has_value() != after.has_value())
                Q_EMIT connectedNowChanged();
        });
}

NetCheckPageModel::~NetCheckPageModel() = default;

void NetCheckPageModel::setDomain(const QString& domain)
{
    // Stops a two-way binding from echoing the same text back and forth.
    if (domain == m_domain)
        return;
    m_domain = domain;
    Q_EMIT domainChanged();
}

bool NetCheckPageModel::connectedNow() const
{
    return m_deps.runTime && m_deps.runTime->get().has_value();
}

void NetCheckPageModel::start()
{
    // Both refusals come before anything is cleared, so the last run's lines stay on the page.
    if (m_running)
        return;
    const QString host = m_domain.trimmed();
    if (host.isEmpty())
        return;
    m_running = true;
    m_vpnStatus.reset();
    m_dns.clear();
    m_direct.clear();
    m_proxied.clear();

    // One snapshot decides the second pass: a connection made or lost
    // during the run changes nothing.
    const QDateTime now = m_deps.now();
    const std::optional<QDateTime> started = m_deps.connectionStart();
    // A start time equal to now, or later after a clock change, counts as not connected, so the
    // elapsed time shown is positive.
    const bool connected = started && *started < now;
    const auto& texts = appLocalizations();
    if (connected)
        m_vpnStatus = texts.connectedFor(NetCheck::elapsedText(std::chrono::milliseconds(started->msecsTo(now))));
    else
        m_vpnStatus = texts.text(msg::notConnected);
    Q_EMIT changed();
    const int port = connected ? m_deps.mixedPort() : 0;
    detachTask(run(host, connected, port));
}

// The arguments are taken by value because a coroutine keeps them in its frame; editing the field
// during a run does not change the host being checked.
QCoro::Task<> NetCheckPageModel::run(QString host, bool connected, int mixedPort)
{
    QPointer<NetCheckPageModel> self(this);
    // The steps outlive the page when it goes during one.
    const std::shared_ptr<NetCheck> check = m_deps.check;
    // Copied, since the model's members may be gone after a suspension.
    const QList<QUrl> probes = m_deps.targets.probes;

    QList<NetCheckStep> dns = co_await check->checkDns(host);
    // Needed after each co_await, before a member is touched: the page may have closed meanwhile.
    if (!self)
        co_return;
    m_dns = std::move(dns);
    Q_EMIT changed();

    // The first pass leaves without any proxy, so that it tests the user's
    // own network even while connected; the second goes through the core.
    std::vector<std::pair<NetCheckRoute, QList<NetCheckStep> NetCheckPageModel::*>> passes {
        { NetCheckRoute::direct(), &NetCheckPageModel::m_direct }
    };
    if (connected)
        passes.push_back({ NetCheckRoute::throughCore(mixedPort), &NetCheckPageModel::m_proxied });
    // The member pointer lets both passes share one body. Probes go one after another, so three of
    // them give three lines when disconnected and six when connected.
    for (const auto& [route, list] : passes) {
        for (const QUrl& url : probes) {
            NetCheckStep step = co_await check->checkHttp(url, route);
            if (!self)
                co_return;
            (this->*list).append(std::move(step));
            Q_EMIT changed();
        }
    }
    m_running = false;
    Q_EMIT changed();
}

QString NetCheckPageModel::reportText() const
{
    NetCheckReport report;
    report.time = m_deps.now();
    report.domain = m_domain;
    report.vpnStatus = m_vpnStatus.value_or(QString());
    report.dns = m_dns;
    report.direct = m_direct;
    report.proxied = m_proxied;
    return report.text();
}

void NetCheckPageModel::copyReport()
{
    // reportText() itself refuses nothing, so the check for a finished run sits here.
    if (!canCopy())
        return;
    m_deps.copy(reportText());
    m_deps.toastSuccess(appLocalizations().text(msg::reportCopied));
}

// The keys are what the page reads by name. The list is built anew at each property read.
QVariantList NetCheckPageModel::lines(const QList<NetCheckStep>& steps)
{
    QVariantList out;
    for (const auto& step : steps)
        out.append(QVariantMap { { QStringLiteral("label"), step.label },
                                 { QStringLiteral("ok"), step.ok },
                                 { QStringLiteral("detail"), step.detail },
                                 { QStringLiteral("elapsedMs"), step.elapsedMs } });
    return out;
}

} // namespace kestivo
