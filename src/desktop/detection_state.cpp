/*
 * Looks up the exit address of the traffic and publishes it together with the loading and testing
 * flags. startCheck waits for a burst of calls to end and then runs checkIp as a detached
 * coroutine. checkIp cancels the request before it, awaits the service, and either shows the
 * answer or plans a retry and a delayed empty state. Because a newer check can start during each
 * wait, a check compares its generation number after resuming and stops if it was replaced.
 */
#include "desktop/detection_state.h"

#include "common/async/detached_task.h"
#include "desktop/ipv6_probe.h"
#include "state/global_state.h"
#include "state/managers/request.h"

namespace kestivo {

DetectionState::Services DetectionState::defaultServices()
{
    return {
        .initialized =
            [] {
                // A logic_error while the state is read counts as not initialised, so a check made
                // that early ends without publishing anything.
                try {
                    return globalState().appState().isInit;
                } catch (const std::logic_error&) {
                    return false;
                }
            },
        .connected = [] { return globalState().appState().runTime.has_value(); },
        .checkIp = [](CancelToken token) { return request().checkIp(std::move(token)); },
        .hasPhysicalNetwork = [] { return kestivo::hasPhysicalNetwork(); },
    };
}

DetectionState::DetectionState(Services services, Scheduler& scheduler)
    : m_services(std::move(services))
    , m_scheduler(scheduler)
    , m_state(reactive::Source<NetworkDetectionState>::make(NetworkDetectionState { true, false, {} }))
{ }

DetectionState::~DetectionState()
{
    // Cancelling the check may resume it at once.
    m_owner.end();
    cancel(m_debounce);
    cancel(m_retryTimer);
    cancel(m_settleTimer);
    if (m_token)
        m_token->cancel();
}

void DetectionState::cancel(std::shared_ptr<ScheduledCall>& call)
{
    // The slot is emptied before the call is cancelled, so it never holds a cancelled call.
    if (call)
        std::exchange(call, nullptr)->cancel();
}

void DetectionState::startCheck()
{
    m_retryStep = 0;
    cancel(m_debounce);
    m_debounce = m_scheduler.callAfter(kDebounce, [this, watch = m_owner.watch()] {
        if (watch.gone())
            return;
        m_debounce.reset();
        detachTask(checkIp());
    });
}

void DetectionState::publish(bool loading, bool testing, std::optional<IpInfo> info)
{
    NetworkDetectionState next { loading, testing, {} };
    if (info)
        next.ipInfo = Identity<const IpInfo>(std::make_shared<const IpInfo>(std::move(*info)));
    m_state->set(next);
}

// Copies the current state, so the loading flag and the address shown stay as they are, whereas
// publish replaces all three.
void DetectionState::publishTesting(bool testing)
{
    NetworkDetectionState next = m_state->get();
    next.isTesting = testing;
    m_state->set(next);
}

QCoro::Task<> DetectionState::checkIp()
{
    if (!m_services.initialized())
        co_return;
    // m_lastConnected starts empty, which is not equal to false, so the first check passes the
    // test below. While connected, the shortcut never applies.
    const bool connected = m_services.connected();
    // The direct exit is known and nothing changed.
    if (m_lastConnected == false && !connected && m_state->get().ipInfo)
        co_return;

    // A settle call left over from the last check would end the loading state of this one.
    cancel(m_settleTimer);
    m_exitConfirmed = false;
    m_exitUnreachable = false;
    cancel(m_retryTimer);
    publish(true, m_state->get().isTesting, std::nullopt);
    m_lastConnected = connected;

    if (m_token)
        m_token->cancel();
    const CancelToken token;
    m_token = token;
    const quint64 generation = ++m_generation;
    publishTesting(true);

    const OwnerWatch watch = m_owner.watch();
    const Result<IpInfo> result = co_await carryFlow(m_owner, m_services.checkIp(token));
    // A newer check took over: this answer is never shown.
    if (generation != m_generation)
        co_return;
    // An unsuccessful result leaves loading on and plans neither a retry nor the settle call. A
    // successful one without data is the "no exit found" case further down.
    if (!result.isSuccess()) {
        publish(true, false, std::nullopt);
        co_return;
    }
    publishTesting(false);
    if (result.data) {
        // An address found without a connection is shown but does not confirm the exit.
        m_exitConfirmed = connected;
        publish(false, m_state->get().isTesting, result.data);
        co_return;
    }
    if (connected) {
        const bool physical = co_await carryFlow(m_owner, m_services.hasPhysicalNetwork());
        // The probe was a second wait, so a newer check may have taken over again.
        if (generation != m_generation)
            co_return;
        // Without a physical network the node is not blamed, but the retry below is still planned.
        if (physical) {
            m_exitUnreachable = true;
            if (m_unreachable)
                detachTask(m_unreachable());
        }
        // Step 0 waits 20 s and step 1 waits 60 s; at step 2 the retries end until startCheck
        // resets the step. The timer calls checkIp directly, since going through startCheck would
        // reset the step each time and retry without end.
        if (m_retryStep < 2) {
            const auto delay
                = m_retryStep == 0 ? std::chrono::milliseconds(kFirstRetry) : std::chrono::milliseconds(kSecondRetry);
            ++m_retryStep;
            m_retryTimer = m_scheduler.callAfter(delay, [this, watch] {
                if (watch.gone())
                    return;
                m_retryTimer.reset();
                detachTask(checkIp());
            });
        }
    }
    // The empty result appears only after 300 ms, and a check that gets past its early returns
    // within that time cancels it.
    m_settleTimer = m_scheduler.callAfter(kEmptySettle, [this, watch] {
        if (watch.gone())
            return;
        m_settleTimer.reset();
        publish(false, m_state->get().isTesting, std::nullopt);
    });
}

DetectionState& detectionState()
{
    static DetectionState instance;
    return instance;
}

} // namespace kestivo
