/*
 * Listens on the core's message bus and watches settings, passing both on to Services, the holders
 * and the app controller. The constructor registers the listener and the watches, and the
 * destructor takes the listener off the bus. Log lines are handled synchronously, with file and
 * dial-failure errors contained so that later steps still run. Delay results are stored at once
 * but refresh the groups later, and a loaded provider is fetched in a coroutine tied to m_owner.
 */
#include "state/managers/clash_manager.h"

#include "common/async/debouncer.h"
#include "common/async/detached_task.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "common/log/file_log_sink.h"
#include "common/log/log_line.h"
#include "common/log/log_time.h"
#include "core/facade/mihomo_core.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/state_selectors.h"

namespace kestivo {

namespace {
// How long delay results must stay quiet before the groups are refreshed.
constexpr std::chrono::seconds kDelayQuietPeriod { 5 };
} // namespace

ClashManager::Services ClashManager::defaultServices(std::function<Services::FeedDialFailure> feedDialFailure,
                                                     std::function<Services::NodesFailing> onNodesFailing)
{
    return Services {
        .feedDialFailure = std::move(feedDialFailure),
        .reportIssue
        = [](const QString& type, const QString& detail, const QString& groupBy,
             const CrashTags& tags) { CrashReporter::instance().reportIssue(type, detail, groupBy, tags); },
        .onNodesFailing = std::move(onNodesFailing),
        .canHotToggleTun = [] { return mihomoCore().canHotToggleTun(); },
        .setCoreState = [](const CoreState& state) { detachTask(mihomoCore().setState(state)); },
        .startLog = [] { mihomoCore().startLog(); },
        .getExternalProvider = [](QString name) { return mihomoCore().getExternalProvider(std::move(name)); },
        .writeLogLine = [](const QString& line) { FileLogSink::instance().write(line); },
        .clock = {},
    };
}

// Members initialise in declaration order, so m_throttle reads the clock from m_services after the
// move has filled it. Declaring m_throttle before m_services would break this. The bus is held by
// reference and must outlive this object.
ClashManager::ClashManager(HolderContainer& holders, GlobalState& global, Services services, MihomoMessage& bus)
    : m_holders(holders)
    , m_global(global)
    , m_services(std::move(services))
    , m_bus(bus)
    , m_throttle(m_services.clock ? m_services.clock : CoreNotifyThrottle::Clock(&std::chrono::steady_clock::now))
{
    m_bus.addListener(this);
    m_subscriptions.push_back(reactive::watch(holders.use(needSetupProvider), [this](const auto&, const auto&) {
        if (auto* controller = m_global.appController())
            controller->handleChangeProfile();
    }));
    m_subscriptions.push_back(reactive::watch(holders.use(coreStateProvider),
                                              [this](const auto&, const CoreState& s) { m_services.setCoreState(s); }));
    auto updateParams = holders.use(updateParamsProvider);
    m_subscriptions.push_back(reactive::watch(updateParams, [this](const UpdateParams& prev, const UpdateParams& next) {
        auto* controller = m_global.appController();
        if (!controller)
            return;
        const bool canHotToggle = m_services.canHotToggleTun();
        // Only a flip of the TUN switch that the core cannot apply while running needs a full
        // setup. With enable going from false to true and canHotToggle false, setup is scheduled;
        // any other change takes the lighter update.
        if (prev.tun.enable != next.tun.enable && !canHotToggle)
            controller->setupClashConfigDebounce();
        else
            controller->updateClashConfigDebounce();
    }));
    // Selecting the one field keeps changes to other application settings from reaching startLog.
    auto openLogs
        = reactive::select(holders.get(appSettingProvider).node(), [](const AppSettingProps& s) { return s.openLogs; });
    m_subscriptions.push_back(reactive::watch(openLogs, [this](bool, bool) { m_services.startLog(); }));
}

ClashManager::~ClashManager()
{
    m_bus.removeListener(this);
}

void ClashManager::onLog(const Log& log)
{
    try {
        // Debug lines reach the file only while the configured core level is debug; lines of other
        // levels are written regardless.
        const bool coreDebug = m_global.config().patchClashConfig.logLevel == LogLevel::debug;
        if (log.logLevel != LogLevel::debug || coreDebug)
            m_services.writeLogLine(logFileTimestamp() + QStringLiteral(" ")
                                    + paddedTag(enumName(log.logLevel).toUpper()) + QStringLiteral(" [CORE] ")
                                    + log.payload);
    } catch (const std::exception&) {
        // The file line never keeps a line from the list or a toast.
    }
    try {
        if (const auto burst = m_services.feedDialFailure(log.payload))
            reportDialFailures(*burst);
    } catch (const std::exception&) {
        // The dial-failure watch never keeps a line from the list or a toast.
    }
    m_holders.get(logsProvider).add(log);
    // The order of the tests matters: the throttle is asked last, so lines that are not errors, or
    // are noise, never reach it. The list above has already received the line either way.
    if (log.logLevel == LogLevel::error && !isCoreLogNotifyNoise(log.payload) && m_throttle.shouldNotify(log.payload)) {
        if (auto* controller = m_global.appController())
            controller->showNotifier(log.payload, ToastKind::error, true);
    }
}

void ClashManager::reportDialFailures(const DialFailureBurst& burst)
{
    if (burst.counts.isEmpty())
        return;
    // Looks a tag up by name; a missing one gives an empty string, which then matches no class
    // below.
    const auto tag = [&burst](QLatin1StringView key) {
        for (const auto& [name, value] : burst.tags) {
            if (name == key)
                return value;
        }
        return QString();
    };
    const QString dominant = tag(QLatin1StringView("dial_fail_dominant"));
    QStringList detail;
    // Builds entries such as "tcp/proxy/io_timeout×12", joined by spaces in the report.
    for (const auto& [kind, count] : burst.counts)
        detail.append(kind + QStringLiteral("×") + QString::number(count));
    // The nodes are blamed only when the dominant class goes through a proxy, as
    // "tcp/proxy/io_timeout" does. The issue report below is filed for other classes too, with the
    // dominant class as its grouping key.
    if (dominant.contains(QStringLiteral("/proxy/")))
        m_services.onNodesFailing(QStringLiteral("成片连接失败"));
    commonPrint().log(QStringLiteral("[dial] 窗口内拨号失败成片出现: %1 ×%2(共 %3 次),已上报")
                          .arg(dominant, tag(QLatin1StringView("dial_fail_dominant_count")),
                               tag(QLatin1StringView("dial_fail_total"))));
    m_services.reportIssue(QStringLiteral("core_dial_failures"), detail.join(u' '), dominant, burst.tags);
}

void ClashManager::onDelay(const Delay& delay)
{
    auto* controller = m_global.appController();
    if (!controller)
        return;
    controller->setDelay(delay);
    // The delayed call captures the global state instead of this, so it does not depend on this
    // manager still existing when it fires. The controller is looked up again then, since it may
    // have gone in the meantime.
    GlobalState* global = &m_global;
    debouncer().call(
        FunctionTag::updateDelay,
        [global] {
            if (auto* c = global->appController())
                c->updateGroupsDebounce();
        },
        kDelayQuietPeriod);
}

void ClashManager::onRequest(const Connection& connection)
{
    m_holders.get(requestsProvider).add(connection);
}

void ClashManager::onLoaded(const QString& providerName)
{
    detachTask(reloadProvider(providerName));
}

// The name is taken by value because the coroutine can outlast the reference that onLoaded
// received. The provider is stored before the group refresh is requested.
QCoro::Task<> ClashManager::reloadProvider(QString name)
{
    const auto provider = co_await carryFlow(m_owner, m_services.getExternalProvider(name));
    m_holders.get(providersProvider).setProvider(provider);
    if (auto* controller = m_global.appController())
        controller->updateGroupsDebounce();
}

} // namespace kestivo
