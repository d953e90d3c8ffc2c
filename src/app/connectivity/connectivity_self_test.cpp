/*
 * Builds a text report on where a connection gets stuck, one measurement after another, and
 * returns it joined while also writing it to the log. run() drives the steps in a fixed order, and
 * they share two members: m_lines, to which the steps append, and m_tun, read once near the start
 * and used by the later texts. The node step takes the profile's recorded selections and asks the
 * core for its present exit when there are none. The routing step sets the configured intent
 * beside the system's proxy settings and a real request through the core's port. The closing text
 * is a fixed legend for reading the lines above it.
 */
#include "app/connectivity/connectivity_self_test.h"

#include "app/connectivity/connectivity_probe.h"
#include "app/controller/app_controller.h"
#include "common/async/flow_await.h"
#include "common/async/time_box.h"
#include "common/constant.h"
#include "common/date_time.h"
#include "common/enum_traits.h"
#include "common/humanize_error.h"
#include "common/log/file_log_sink.h"
#include "core/facade/mihomo_core.h"
#include "desktop/connectivity_manager.h"
#include "desktop/proxy_platform.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

namespace kestivo {

namespace {

using namespace std::chrono_literals;

// Takes the place of the group name in a report line when the node came from the core and not from
// a recorded selection.
const QString kCurrentExitLabel = QStringLiteral("(内核当前出口)");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString quoted(const QString& phrase)
{
    return QLatin1Char('"') + phrase + QLatin1Char('"');
}

/// The exit of a group followed through nested groups (at most 16 steps).
struct FollowedExit {
    Group group;
    QString node;
    // Set when the step limit ran out while node still names a group, so node is no final exit.
    bool stillGroup = false;
};

// Looks up the current choice as a group name until it no longer is one. With start A choosing B
// and B choosing n1, step 0 finds B and takes n1, step 1 finds no group n1, and the result is
// group B with node n1.
FollowedExit followExit(const QList<Group>& groups, const Group& start)
{
    FollowedExit exit { start, start.realNow(), false };
    for (int step = 0; step < 16; ++step) {
        const std::optional<Group> next = getGroup(groups, exit.node);
        if (!next || exit.node.isEmpty())
            return exit;
        exit.group = *next;
        exit.node = next->realNow();
    }
    // Reached after 16 successful lookups, for example when A chooses B and B chooses A; without
    // the limit such a circle would never end.
    exit.stillGroup = !exit.node.isEmpty() && getGroup(groups, exit.node).has_value();
    return exit;
}

} // namespace

ConnectivitySelfTest::ConnectivitySelfTest(AppController& controller)
    : m_controller(controller)
{ }

bool ConnectivitySelfTest::connected() const
{
    return m_controller.holders().get(runTimeProvider).isStart();
}

// The order matters: m_tun has to be set before routing() and interpretation() read it, and
// writeToLog() comes last so that the log gets the same lines as the caller. Clearing m_lines
// first lets one object run again without repeating the earlier report.
QCoro::Task<QString> ConnectivitySelfTest::run()
{
    m_lines.clear();
    add(QStringLiteral("# 连接自检 @ ") + DateTime::now().toIso8601String());
    add(QStringLiteral("# 判定") + quoted(QStringLiteral("没速度"))
        + QStringLiteral("卡在哪: 直连基线 / 订阅可达 / 选中节点出网"));
    co_await network();
    // Taken once, so that the warning below, the routing line and the closing legend agree even if
    // the tunnel is switched during the run. The setting alone is not enough: without a connection
    // it counts as off.
    m_tun = connected() && m_controller.holders().get(realTunEnableProvider).state();
    if (m_tun)
        add(QStringLiteral("# ⚠️ TUN 已开:下面 [直连] 经隧道出网(非物理网络基线)——❌ "
                           "更可能是隧道/节点问题,不是本机网络"));
    co_await direct();
    co_await subscription();
    co_await nodes();
    co_await routing();
    interpretation();
    writeToLog();
    co_return m_lines.join(QLatin1Char('\n'));
}

QCoro::Task<> ConnectivitySelfTest::network()
{
    // Whatever goes wrong while asking for the network types becomes one line, and the probes
    // after it still run.
    try {
        QStringList types;
        if (const auto& source = m_controller.desktop().networkTypes) {
            auto asking = source();
            // The desktop's own source gets 3 s, so a source that hangs cannot hold up the whole
            // report.
            types = co_await withTimeout(std::move(asking), 3s);
        } else {
            // Without such a source the kinds are read from sysfs. Dropping none leaves the list
            // empty on a machine without a network, which prints as unknown.
            for (const ConnectivityKind kind : connectivityKindsFromSysfs()) {
                if (kind != ConnectivityKind::none)
                    types.append(enumName(kind));
            }
        }
        add(QStringLiteral("[网络] 当前底层网络: ")
            + (types.isEmpty() ? QStringLiteral("(未知)") : types.join(QLatin1Char('+'))));
    } catch (...) {
        add(QStringLiteral("[网络] 取网络类型失败: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> ConnectivitySelfTest::direct()
{
    const SelfTestTargets& targets = m_controller.desktop().selfTest;
    const ConnectivityProbe probe(targets.probe);
    for (const QString& host : targets.probeHosts) {
        // The hosts are probed one after another, so the lines keep the order of probeHosts and no
        // probe disturbs the timing of the next. No try is needed, since a failed probe is itself
        // returned as a line.
        const QString line = co_await probe.probe(QStringLiteral("直连"), host, targets.probePort);
        add(line);
    }
}

QCoro::Task<> ConnectivitySelfTest::subscription()
{
    const std::optional<Profile> profile = m_controller.currentProfile();
    // A profile without a URL has no subscription host to reach, so the report gets no line for
    // it.
    if (!profile || profile->url.isEmpty())
        co_return;
    const QUrl url(profile->url);
    if (!url.isValid() || url.host().isEmpty())
        co_return;
    const SelfTestTargets& targets = m_controller.desktop().selfTest;
    const ConnectivityProbe probe(targets.probe);
    // Only the host is handed on: the rest of the URL can hold a personal token and must stay out
    // of a report that is also logged.
    const QString line = co_await probe.probe(QStringLiteral("订阅"), url.host(), targets.probePort);
    add(line);
}

// Finds the one node the core would use now and returns it as a single pair, or an empty list when
// there is no single node to measure. Exceptions from the core pass through to nodes(), which
// reports them.
QCoro::Task<QList<QPair<QString, QString>>> ConnectivitySelfTest::coreCurrentExit()
{
    auto asking = m_controller.core().getProxiesGroups();
    const QList<Group> groups = co_await withTimeout(std::move(asking), 5s);
    std::optional<Group> start;
    // In global mode the walk starts at GLOBAL, or at the first group if the core lists none by
    // that name. In the other modes it starts at the first group that is neither hidden nor
    // GLOBAL; a missing hidden flag counts as visible.
    if (m_controller.global().config().patchClashConfig.mode == Mode::global) {
        start = getGroup(groups, QStringLiteral("GLOBAL"));
        if (!start && !groups.isEmpty())
            start = groups.first();
    } else {
        for (const Group& group : groups) {
            if (!group.hidden.value_or(false) && group.name != QStringLiteral("GLOBAL")) {
                start = group;
                break;
            }
        }
    }
    if (!start)
        co_return {};
    const FollowedExit exit = followExit(groups, *start);
    // Has to come before the general test for an empty node below, which would return without the
    // explanation.
    if (exit.group.type == GroupType::Smart && exit.node.isEmpty()) {
        add(QStringLiteral("[节点] 当前走「") + exit.group.name
            + QStringLiteral("」(Smart,按网站动态分配节点,没有单一出口,不测)"));
        co_return {};
    }
    if (exit.stillGroup || exit.node.isEmpty())
        co_return {};
    // A built-in exit is not a proxy node, so its delay would say nothing about the proxy; the
    // report names it instead of measuring it.
    if (isPseudoOutbound(exit.node)) {
        add(QStringLiteral("[节点] 当前出口是 ") + exit.node
            + QStringLiteral("(内置直连/拒绝,不是真节点) → 流量没有走代理"));
        co_return {};
    }
    add(QStringLiteral("[节点] selectedMap 为空(用户没手选过),改测内核当前出口"));
    co_return QList<QPair<QString, QString>> { { kCurrentExitLabel, exit.node } };
}

// Measures the delay of each recorded selection, or of the core's current exit when no selection
// is recorded. Every node has its own try, so one that fails gets its line and the next is still
// measured.
QCoro::Task<> ConnectivitySelfTest::nodes()
{
    try {
        QList<QPair<QString, QString>> entries;
        if (const std::optional<Profile> profile = m_controller.currentProfile()) {
            for (const auto& entry : profile->selectedMap.entries())
                entries.append({ entry.first, entry.second });
        }
        if (entries.isEmpty()) {
            // A core that cannot be asked gets its own line here; entries stays empty, so the test
            // below ends the step.
            try {
                entries = co_await coreCurrentExit();
            } catch (...) {
                add(QStringLiteral("[节点] selectedMap 为空,且取内核当前出口失败: ")
                    + errorText(std::current_exception()));
            }
        }
        if (entries.isEmpty()) {
            add(QStringLiteral("[节点] 无选中节点记录，且内核未提供当前出口(核可能没起来)"));
            co_return;
        }
        const QString checkUrl = m_controller.desktop().selfTest.checkUrl;
        for (const auto& [group, node] : entries) {
            const QString head
                = QStringLiteral("[节点] ") + group + QStringLiteral(" → ") + node + QStringLiteral(": ");
            try {
                auto testing = m_controller.core().getDelay(checkUrl, node);
                // The 8 s apply to each node in turn: three nodes that do not answer can take
                // about 24 s.
                const Delay delay = co_await withTimeout(std::move(testing), 8s);
                // A missing value becomes 0, and 0 or less is reported as a timeout, so 120 prints
                // as reachable with 120 ms.
                const int value = delay.value.value_or(0);
                add(head
                    + (value > 0 ? QStringLiteral("✅ ") + QString::number(value) + QStringLiteral("ms")
                                 : QStringLiteral("❌ 超时/无出网")));
            } catch (...) {
                add(head + QStringLiteral("❌ ") + errorText(std::current_exception()));
            }
        }
    } catch (...) {
        add(QStringLiteral("[节点] 自检异常: ") + errorText(std::current_exception()));
    }
}

// Requests the check URL through the core's local port and returns the HTTP status, whatever it
// is. No answer ends in a ProbeFailure, the type routing() turns into a result line.
QCoro::Task<std::optional<int>> ConnectivitySelfTest::exitThroughCore(int port)
{
    // One client for this check only: its every request goes to the core's
    // mixed port, whatever the application's own proxy rule says.
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(port)));
    QNetworkRequest request { QUrl(m_controller.desktop().selfTest.checkUrl) };
    // Two limits work together: Qt aborts the request after 6 s without data moving, and the wait
    // below ends after 18 s even if data keeps trickling in.
    request.setTransferTimeout(6000);
    QNetworkReply* reply = client.get(request);
    // The pointer turns null if the reply is destroyed during the wait; reading the reply after
    // that would touch freed memory.
    QPointer<QNetworkReply> guard(reply);
    co_await carryFlow(qCoro(reply).waitForFinished(std::chrono::milliseconds(18000)));
    if (!guard)
        throw ProbeFailure(QStringLiteral("TimeoutException"), QStringLiteral("超时"));
    // Status, error and finished state are read before abort(), which would mark an unfinished
    // reply as finished and cancelled.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const bool finished = reply->isFinished();
    reply->abort();
    reply->deleteLater();
    // A transfer timeout can show up as a cancelled operation, so both error codes and an
    // unfinished reply count as a timeout.
    if (!finished || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw ProbeFailure(QStringLiteral("TimeoutException"), QStringLiteral("超时"));
    // No status means that no HTTP answer arrived. An answer such as 404 also sets an error on the
    // reply but has a status, and is returned as a number.
    if (!status.isValid())
        throw ProbeFailure(QStringLiteral("SocketException"), QString::number(int(error)));
    co_return status.toInt();
}

// Gathers three facts in turn, the configured intent, the system's proxy state and a real request
// through the core, and then draws a conclusion from their combination.
QCoro::Task<> ConnectivitySelfTest::routing()
{
    try {
        const bool isConnected = connected();
        const bool systemProxy = m_controller.global().config().networkProps.systemProxy;
        const int port = m_controller.global().config().patchClashConfig.mixedPort;
        add(QStringLiteral("[路由] app 意图: 已连接=") + boolText(isConnected) + QStringLiteral(" 系统代理开关=")
            + boolText(systemProxy) + QStringLiteral(" TUN=") + boolText(m_tun) + QStringLiteral(" 代理端口=")
            + QString::number(port));

        std::optional<OsProxy> os;
        try {
            if (ProxyPlatform* proxy = m_controller.desktop().proxy) {
                auto reading = proxy->readOsSystemProxy();
                os = co_await withTimeout(std::move(reading), 5s);
            }
        } catch (...) {
            // Failing to read the system proxy is not fatal: the value stays empty, prints as
            // unreadable or unsupported, and the request through the core still follows.
            os.reset();
        }
        add(QStringLiteral("[路由] OS 实际系统代理: ")
            + (os ? QStringLiteral("enabled=") + boolText(os->enabled) + QStringLiteral(" server=")
                       + (os->server.isEmpty() ? QStringLiteral("(空)") : os->server)
                  : QStringLiteral("(读不到或此平台不支持)")));

        bool exitOk = false;
        QString result;
        try {
            const std::optional<int> status = co_await exitThroughCore(port);
            // Redirects count as success, since they too prove a way out: 204 and 302 pass, 407
            // and 502 do not.
            exitOk = status && *status >= 200 && *status <= 399;
            result = QStringLiteral("HTTP ") + QString::number(status.value_or(0)) + QStringLiteral("（经 localhost:")
                + QString::number(port) + QStringLiteral(" 出网")
                + (exitOk ? QStringLiteral("成功") : QStringLiteral("异常")) + QStringLiteral("）");
        } catch (const ProbeFailure& failure) {
            // Other exception types are not caught here; they reach the outer handler and end the
            // step without a conclusion.
            result = QStringLiteral("❌ ") + failure.typeName() + QStringLiteral("（核心代理端口不通/无出网）");
        }
        add(QStringLiteral("[路由] 经核心端口出网: ") + result);

        // Both conclusions need a connection without the tunnel, because tunnelled traffic does
        // not depend on the system proxy.
        if (isConnected && !m_tun && systemProxy && exitOk && !(os && os->enabled))
            add(QStringLiteral(
                "[路由] ⚠️ 实锤: 核心能出网但系统代理未生效 → 浏览器不走代理 → "
                "打不开谷歌。"
                "常见: 另一代理软件抢占系统代理 / 系统代理漏设某网卡(en0 等)。"));
        else if (isConnected && !m_tun && !exitOk)
            add(QStringLiteral("[路由] ⚠️ 核心代理端口都不通 → 是节点/核心问题(不是系统导流)，看上面 [节点] "
                               "和 "
                               "[CORE] 日志。"));
    } catch (...) {
        add(QStringLiteral("[路由] 系统路由状态自检异常: ") + errorText(std::current_exception()));
    }
}

// Does not evaluate the results: it appends a legend that the reader matches against the lines
// above. Only m_tun selects the wording, since direct probes mean something else when they pass
// through the tunnel.
void ConnectivitySelfTest::interpretation()
{
    const QString phrase = quoted(QStringLiteral("连上打不开谷歌"));
    if (m_tun)
        add(QStringLiteral("# 解读(TUN 模式): [直连]经隧道,不代表本机网络 —— 直连❌通常=隧道/节点没通; "
                           "若要判本机物理网络,请临时关 TUN 或用系统代理模式再自检; 节点✅但系统代理未生效=OS 没导流(")
            + phrase + QStringLiteral("); 都✅仍慢=DNS/规则(看 [CORE])"));
    else
        add(QStringLiteral("# 解读: 直连全❌=本机网络/DNS; 直连✅节点全❌=节点死/订阅过期; "
                           "节点✅但[路由]核心出网✅而系统代理未生效=OS 没导流(经典")
            + phrase + QStringLiteral("); 都✅仍慢=DNS 分流/规则(看 [CORE] 日志)"));
}

// All lines get one time stamp taken here, which marks them as a single report; it is the time of
// writing, not of each measurement.
void ConnectivitySelfTest::writeToLog() const
{
    FileLogSink& sink = m_controller.desktop().logSink ? *m_controller.desktop().logSink : FileLogSink::instance();
    const QString stamp = DateTime::now().toIso8601String();
    for (const QString& line : m_lines)
        sink.write(stamp + QStringLiteral(" [INFO   ] [SELFTEST] ") + line);
}

} // namespace kestivo
