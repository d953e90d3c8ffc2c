/*
 * Binds holder changes and Qt signals to the actions in Services. The constructor sets up the
 * reactive watches, while application state and brightness are followed only once
 * attachToApplication and attachBrightness are called. Lifecycle changes share m_backgroundSince,
 * which measures an absence and decides whether providers are probed on return. DNS changes pass
 * through a queue that one coroutine drains, so calls to the hook do not overlap there. The app
 * controller may be null, so it is looked up at each use.
 */
#include "state/managers/app_state_manager.h"

#include "common/async/detached_task.h"
#include "common/async/neighbour_task.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "common/render.h"
#include "core/facade/mihomo_core.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/fixed_list.h"
#include "state/holders/state_selectors.h"
#include "state/managers/portal_brightness.h"

#include <QGuiApplication>
#include <QTimer>

namespace kestivo {

AppStateManager::Services AppStateManager::defaultServices(std::function<Services::UpdateTraffic> updateTraffic,
                                                           std::function<void()> startExitAddressCheck)
{
    return Services {
        .updateTraffic = std::move(updateTraffic),
        .setSystemDns = {},
        .startExitAddressCheck = std::move(startExitAddressCheck),
        .refreshProviderHealthChecks = [] { return mihomoCore().refreshProviderHealthChecks(); },
        .resumeRender = [] { render().resume(); },
        .clock = {},
    };
}

AppStateManager::AppStateManager(HolderContainer& holders, GlobalState& global, Services services, QObject* parent)
    : QObject(parent)
    , m_holders(holders)
    , m_global(global)
    , m_services(std::move(services))
{
    // Filling the default here lets the lifecycle code call the clock without a check.
    if (!m_services.clock)
        m_services.clock = &std::chrono::steady_clock::now;

    m_subscriptions.push_back(reactive::watch(holders.use(layoutChangeProvider), [this](const auto&, const auto&) {
        // After the next frame, so that lists measure against the new layout.
        QTimer::singleShot(0, this, [this] { m_global.itemExtentCache.clear(); });
    }));
    m_subscriptions.push_back(reactive::watch(
        holders.use(checkIpProvider),
        [this](const VM2<int, bool>&, const VM2<int, bool>& next) {
            if (next.b)
                m_services.startExitAddressCheck();
        },
        true));
    // The run time is read when a sample arrives, not watched here. An empty list or a stopped
    // core gives nullopt, otherwise the newest sample is shown.
    m_subscriptions.push_back(reactive::watch(
        holders.get(trafficsProvider).node(), [this](const auto&, const Identity<FixedList<Traffic>>& list) {
            const bool running = m_holders.get(runTimeProvider).isStart();
            m_services.updateTraffic(running && !list->isEmpty() ? std::optional<Traffic>(list->last()) : std::nullopt);
        }));
    // Reducing the run time to whether it has a value keeps its ticks every second from reaching
    // the watch below. Stopping then clears the speed line at once, without waiting for another
    // traffic sample.
    auto running = reactive::select(holders.get(runTimeProvider).node(),
                                    [](const std::optional<qint64>& t) { return t.has_value(); });
    m_subscriptions.push_back(reactive::watch(running, [this](bool, bool isRunning) {
        if (!isRunning)
            m_services.updateTraffic(std::nullopt);
    }));
    m_subscriptions.push_back(reactive::watch(holders.use(configStateProvider), [this](const auto&, const auto&) {
        if (auto* controller = m_global.appController())
            controller->savePreferencesDebounce();
    }));
    // Restore is the negation of both conditions together: (true, true) queues false, while (true,
    // false) or (false, true) queues true.
    m_subscriptions.push_back(
        reactive::watch(holders.use(autoSetSystemDnsStateProvider),
                        [this](const auto&, const VM2<bool, bool>& next) { queueSystemDns(!(next.a && next.b)); }));
}

AppStateManager::~AppStateManager()
{
    m_owner.end();
    m_subscriptions.clear();
    // This last restore bypasses the queue. The lambda captures nothing and takes the hook by
    // value, so the coroutine keeps its own copy and does not touch this object once it is
    // destroyed.
    if (m_services.setSystemDns)
        detachTask([](auto setSystemDns) -> QCoro::Task<> {
            try {
                co_await setSystemDns(true);
            } catch (...) {
                logIgnoredFailure(u"systemDns");
            }
        }(m_services.setSystemDns));
}

void AppStateManager::attachToApplication()
{
    // The cast gives null when there is no application or it is not a GUI one, and then nothing is
    // followed.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            didChangeAppLifecycleState(AppLifecycleState::resumed);
            break;
        case Qt::ApplicationInactive:
            didChangeAppLifecycleState(AppLifecycleState::inactive);
            break;
        case Qt::ApplicationHidden:
            didChangeAppLifecycleState(AppLifecycleState::hidden);
            break;
        case Qt::ApplicationSuspended:
            didChangeAppLifecycleState(AppLifecycleState::paused);
            break;
        }
    });
}

void AppStateManager::attachBrightness(PortalBrightness& source)
{
    connect(&source, &PortalBrightness::brightnessChanged, this,
            [this](std::optional<Brightness> brightness) { didChangePlatformBrightness(brightness); });
}

void AppStateManager::didChangeAppLifecycleState(AppLifecycleState state)
{
    commonPrint().log(enumName(state));
    if (state == AppLifecycleState::paused || state == AppLifecycleState::inactive) {
        if (auto* controller = m_global.appController())
            controller->savePreferences();
        // Only the first step into the background sets the time. Inactive at 0 s, paused at 20 s
        // and resumed at 35 s counts as 35 s away, not 15.
        if (!m_backgroundSince)
            m_backgroundSince = m_services.clock();
    } else {
        m_services.resumeRender();
    }
    if (state != AppLifecycleState::resumed)
        return;
    // Taking the value also clears it, so a second resume without a new absence does not probe
    // again. An absence of exactly 30 s is long enough.
    const auto since = std::exchange(m_backgroundSince, std::nullopt);
    if (since && m_services.clock() - *since >= kReprobeAfter)
        detachTask(reprobeProviders());
}

QCoro::Task<> AppStateManager::reprobeProviders()
{
    const int asked = co_await carryFlow(m_owner, m_services.refreshProviderHealthChecks());
    if (asked > 0)
        commonPrint().log(QStringLiteral("[health-check] 睡醒重探 %1 个 provider").arg(asked));
}

void AppStateManager::didChangePlatformBrightness(std::optional<Brightness> brightness)
{
    if (auto* controller = m_global.appController())
        controller->updateBrightness(brightness);
}

void AppStateManager::onPointerHover()
{
    m_services.resumeRender();
}

void AppStateManager::queueSystemDns(bool restore)
{
    if (!m_services.setSystemDns)
        return;
    // The value is queued before the flag is tested, so a drain already waiting on an earlier call
    // picks it up in its loop and no second drain starts.
    m_dnsCalls.push_back(restore);
    if (!m_dnsRunning)
        detachTask(drainSystemDns());
}

QCoro::Task<> AppStateManager::drainSystemDns()
{
    // One call at a time, in the order of the changes; a failing call does
    // not stop the ones behind it.
    m_dnsRunning = true;
    while (!m_dnsCalls.empty()) {
        // The entry is copied and removed before the await, because queueSystemDns may append to
        // the deque while this coroutine is suspended.
        const bool restore = m_dnsCalls.front();
        m_dnsCalls.pop_front();
        try {
            // A neighbour gone meanwhile ends that call; the queue goes on.
            co_await carryFlow(m_owner, neighbourStep(m_services.setSystemDns(restore)));
        } catch (...) {
            logIgnoredFailure(u"systemDns");
        }
    }
    // Nothing suspends between finding the queue empty and clearing the flag, so a change queued
    // on the same thread is either seen by the loop or starts a new drain.
    m_dnsRunning = false;
}

} // namespace kestivo
