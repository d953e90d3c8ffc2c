/*
 * Drives connecting and disconnecting from a press to the controller's answer. A press flips the
 * toggle at once and queues a debounced request; a blocked connect first goes through a detached
 * re-check. When the request ends, its flags are cleared and the position is read again from the
 * run time, which is the authority. The detached coroutines carry an owner watch and must consult
 * it after each await before touching the toggle, while the process-wide connecting mark is
 * cleared even when the toggle is gone.
 */
#include "views/home/connect_toggle_mixin.h"

#include "account/panel/panel_providers.h"
#include "common/async/debouncer.h"
#include "common/async/detached_task.h"
#include "common/async/unhandled_error.h"
#include "common/log/file_logger.h"
#include "common/log/log_error.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/state_selectors.h"
#include "views/home/connect_in_progress.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("connect_toggle_mixin"));
    return instance;
}

constexpr std::chrono::milliseconds kPressLock { 500 };
constexpr std::chrono::milliseconds kRequestDebounce { 300 };

// The error is passed on as well as logged, because a detached task has no caller to receive it.
void logAndReport(const QString& what, std::exception_ptr error)
{
    logger().warning(what, LogError::fromExceptionPtr(error));
    reportUnhandledError(error);
}

} // namespace

ConnectToggleDeps connectToggleDeps(HolderContainer& holders, std::shared_ptr<ConnectGuard> guard,
                                    std::function<QCoro::Task<>(bool isStart)> updateStatus)
{
    return ConnectToggleDeps {
        .runTime = holders.get(runTimeProvider).node(),
        .initReady
        = reactive::select(account::initializationProvider()->source(),
                           [](const auto& state) { return state.status == account::InitializationStatus::ready; }),
        .hasProfile = reactive::select(holders.use(currentProfileProvider),
                                       [](const std::optional<Profile>& profile) { return profile.has_value(); }),
        .guard = std::move(guard),
        .updateStatus = std::move(updateStatus),
    };
}

ConnectToggleMixin::ConnectToggleMixin(ConnectToggleDeps deps)
    : m_deps(std::move(deps))
    , m_scheduler(m_deps.scheduler ? *m_deps.scheduler : Scheduler::system())
{
    Q_ASSERT(m_deps.runTime && m_deps.initReady && m_deps.hasProfile && m_deps.guard);
    m_isStart = m_deps.runTime->get().has_value();
    // The run time's value changes while connected, but only its appearing or vanishing moves the
    // toggle.
    m_runTimeWatch = reactive::watch(m_deps.runTime, [this](const auto&, const std::optional<qint64>& now) {
        if (now.has_value() != m_isStart)
            setStart(now.has_value());
    });
    m_initWatch = reactive::watch(m_deps.initReady, [this](bool, bool) { changed(); });
    m_profileWatch = reactive::watch(m_deps.hasProfile, [this](bool, bool) { changed(); });
}

// The pending unlock call captures this, so it must not fire after destruction.
ConnectToggleMixin::~ConnectToggleMixin()
{
    if (m_unlock)
        m_unlock->cancel();
}

ConnectToggleFlags ConnectToggleMixin::flags() const
{
    return { m_isStart, isNotReady(), m_checkingSubscription };
}

bool ConnectToggleMixin::isNotReady() const
{
    return !m_deps.initReady->get() || !m_deps.hasProfile->get();
}

// Moves the toggle for a change that did not come from a press, so no request is sent to the
// controller.
void ConnectToggleMixin::setStart(bool value)
{
    m_isStart = value;
    if (!value)
        m_deps.guard->stopGuard();
    if (m_hook)
        m_hook(value);
    changed();
}

void ConnectToggleMixin::debounced(std::function<void()> fn)
{
    if (m_deps.debounce)
        m_deps.debounce(std::move(fn));
    else
        debouncer().call(FunctionTag::updateStatus, std::move(fn), kRequestDebounce);
}

void ConnectToggleMixin::handleSwitchStart()
{
    if (m_switchLocked || m_stopping || m_checkingSubscription)
        return;
    // The lock is taken before the readiness check, so a press refused as not ready also blocks
    // the next 500 ms.
    m_switchLocked = true;
    m_unlock = m_scheduler.callAfter(kPressLock, [this] { m_switchLocked = false; });

    if (m_isStart) {
        // Shown as off before the core has stopped. m_stopping refuses further presses until
        // runRequest clears it, which may take longer than the press lock.
        m_isStart = false;
        m_connecting = false;
        connectInProgress()->set(false);
        m_stopping = true;
        if (m_hook)
            m_hook(false);
        changed();
        m_deps.guard->stopGuard();
        // The update function and the watch are captured by value, so a request still waiting in
        // the debounce is sent even if the host is destroyed first.
        debounced([self = this, update = m_deps.updateStatus, owner = m_owner.watch()] {
            detachTask(runRequest(self, update, false, owner));
        });
        return;
    }
    if (isNotReady())
        return;
    if (!m_deps.guard->checkBeforeConnect()) {
        startConnect();
        return;
    }
    // Set before the re-check starts, so a second press cannot launch a parallel one.
    m_checkingSubscription = true;
    connectInProgress()->set(true);
    changed();
    detachTask(recheckThenConnect(this, m_deps.guard, m_owner.watch()));
}

// Reached directly from a press or after a re-check that lifted the block. The position turns on
// before the request runs, and runRequest puts it back if the core did not start.
void ConnectToggleMixin::startConnect()
{
    if (m_connecting)
        return;
    m_isStart = true;
    m_connecting = true;
    connectInProgress()->set(true);
    if (m_hook)
        m_hook(true);
    changed();
    m_deps.guard->startGuard();
    debounced([self = this, update = m_deps.updateStatus, owner = m_owner.watch()] {
        detachTask(runRequest(self, update, true, owner));
    });
}

void ConnectToggleMixin::syncWithRuntime()
{
    const bool running = m_deps.runTime->get().has_value();
    if (running != m_isStart)
        setStart(running);
}

// The guard is passed as a shared pointer and kept in the coroutine frame, so it outlives the host
// during the panel's answer.
QCoro::Task<> ConnectToggleMixin::recheckThenConnect(ConnectToggleMixin* self, std::shared_ptr<ConnectGuard> guard,
                                                     OwnerWatch owner)
{
    std::optional<ConnectVerdict> verdict;
    std::exception_ptr failure;
    try {
        verdict = co_await guard->checkBeforeConnectFresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logAndReport(QStringLiteral("连接前订阅复查失败"), failure);
    // Without a host no connect is started and no prompt is shown; only the shared mark is left to
    // clear.
    if (owner.gone()) {
        connectInProgress()->set(false);
        co_return;
    }
    if (!failure) {
        if (verdict)
            guard->promptBlockedConnect(*verdict);
        else
            self->startConnect();
    }
    self->m_checkingSubscription = false;
    // If startConnect ran above, m_connecting is set and the mark stays on until runRequest ends.
    // After a prompt or a failure no request follows, so it is cleared here.
    if (!self->m_connecting)
        connectInProgress()->set(false);
    self->changed();
    if (failure)
        self->syncWithRuntime();
}

QCoro::Task<> ConnectToggleMixin::runRequest(ConnectToggleMixin* self, std::function<QCoro::Task<>(bool)> updateStatus,
                                             bool isStart, OwnerWatch owner)
{
    std::exception_ptr failure;
    try {
        co_await updateStatus(isStart);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logAndReport(isStart ? QStringLiteral("连接请求失败") : QStringLiteral("断开请求失败"), failure);
    // Comes before the owner check because the mark belongs to the whole process: a host closed
    // during a connect would otherwise leave it set.
    if (isStart)
        connectInProgress()->set(false);
    if (owner.gone())
        co_return;
    if (isStart)
        self->m_connecting = false;
    else
        self->m_stopping = false;
    self->changed();
    // Also after a failure: the toggle must not keep showing a connection
    // the core does not have.
    self->syncWithRuntime();
}

} // namespace kestivo
