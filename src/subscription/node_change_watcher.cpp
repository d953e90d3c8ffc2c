/*
 * Decides when the current subscription is downloaded again. check() turns away overlapping and
 * too frequent runs, then checkSteps() waits a random time, fetches the fingerprint and pulls if
 * it differs; onNodesFailing() is another way to a pull, with its own cool-down. Both, and the
 * refresh of a stale subscription, end in pull(), whose m_pulling flag keeps them apart. For a
 * download made elsewhere, rebase() comes first, then commitRebase() or discardRebase().
 */
#include "subscription/node_change_watcher.h"

#include "common/exception_text.h"

#include <algorithm>

namespace kestivo::subscription {

namespace {

using namespace std::chrono_literals;

constexpr auto kCheckSpacing = 60s;
constexpr auto kPause = 3600s;
constexpr auto kStaleSpacing = 1200s;
constexpr int kFailuresBeforePause = 3;

} // namespace

NodeChangeWatcher::NodeChangeWatcher(Functions functions)
    : m_fn(std::move(functions))
{ }

void NodeChangeWatcher::setFunctions(Functions functions)
{
    m_fn = std::move(functions);
    // The new functions are in place and m_wait is emptied before the wait is completed, so a
    // check that resumes at once sees both changes.
    if (auto wait = std::exchange(m_wait, nullptr))
        wait->complete(false);
}

void NodeChangeWatcher::log(const QString& line) const
{
    if (m_fn.log)
        m_fn.log(QStringLiteral("[节点变化] ") + line);
}

bool NodeChangeWatcher::disabled() const
{
    return m_pausedUntil && now() < *m_pausedUntil;
}

// Doubles from 5 minutes: a count of 1 gives 5, 2 gives 10, 3 gives 20, 4 gives 40, and from 5 on
// the 80 is held at 60. The clamp keeps the shift in range for larger counts.
std::chrono::milliseconds NodeChangeWatcher::failureCooldown(int count)
{
    if (count < 1)
        return 0ms;
    const int k = std::clamp(count - 1, 0, 4);
    return std::min<std::chrono::milliseconds>(std::chrono::minutes(5 << k), std::chrono::minutes(60));
}

QCoro::Task<bool> NodeChangeWatcher::check()
{
    if (m_checking)
        co_return false;
    const TimePoint started = now();
    if (m_lastCheckAt && started - *m_lastCheckAt < kCheckSpacing)
        co_return false;
    m_checking = true;
    m_lastCheckAt = started;
    // m_checking has to be cleared on failure too, or no later check would run; so the exception
    // is held until the flag is down.
    std::exception_ptr failure;
    bool result = false;
    try {
        result = co_await checkSteps(started);
    } catch (...) {
        failure = std::current_exception();
    }
    m_checking = false;
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<bool> NodeChangeWatcher::checkSteps(TimePoint started)
{
    if (m_pausedUntil) {
        // A pause stops the fingerprint fetch only; a stale subscription is still refreshed.
        if (started < *m_pausedUntil) {
            const bool stale = co_await stalePull();
            co_return stale;
        }
        m_pausedUntil.reset();
    }
    std::chrono::milliseconds delay;
    if (m_fn.jitter) {
        delay = m_fn.jitter();
    } else {
        std::uniform_int_distribution<int> wait(0, 20000);
        delay = std::chrono::milliseconds(wait(m_random));
    }
    auto wait = Completer<bool>::create();
    m_wait = wait;
    const auto call = m_fn.scheduler->callAfter(delay, [wait] { wait->complete(true); });
    const bool due = co_await wait->future();
    // When setFunctions() ended the wait, the timer may still be pending, hence the cancel. m_wait
    // is cleared only if it is still this check's own.
    call->cancel();
    if (m_wait == wait)
        m_wait.reset();
    if (!due)
        co_return false;

    // Without a panel client the known fingerprint stands.
    boardsdk::ServersCheck answer { false, m_knownFingerprint };
    try {
        if (m_fn.fetch) {
            boardsdk::ServersCheck got = co_await m_fn.fetch(m_knownFingerprint);
            answer = got;
        }
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        if (++m_consecutiveFailures >= kFailuresBeforePause) {
            // Counting starts from 0 again, so after the pause it takes three new failures to
            // begin another.
            m_consecutiveFailures = 0;
            m_pausedUntil = now() + kPause;
            log(QStringLiteral("连续 3 次未取得节点指纹, 暂停 60 分钟 (失败触发与定时更新仍然有效): ") + error);
        }
        co_return false;
    }
    m_consecutiveFailures = 0;

    const bool first = !m_knownFingerprint;
    // Compared with the fingerprint known now, not the one sent: a commitRebase() during the fetch
    // may already have covered the change.
    const bool changed = answer.changed && answer.etag && answer.etag != m_knownFingerprint;
    if (answer.etag && (first || !changed))
        m_knownFingerprint = answer.etag;
    if (!answer.etag)
        log(QStringLiteral("未取得节点指纹 (此途径不可用)"));
    else if (first)
        log(QStringLiteral("已记录节点指纹"));
    else if (changed)
        log(QStringLiteral("节点指纹已变化"));
    else
        log(QStringLiteral("节点指纹未变化"));

    if (first || !changed) {
        const bool stale = co_await stalePull();
        co_return stale;
    }
    log(QStringLiteral("面板节点列表已变化, 重新拉取订阅"));
    const bool pulled = co_await pull();
    if (!pulled)
        co_return false;
    // Stored only after the pull succeeded, so that a failed one is tried again at a later check.
    m_knownFingerprint = answer.etag;
    m_failurePullCount = 0;
    co_return true;
}

QCoro::Task<bool> NodeChangeWatcher::stalePull()
{
    bool stale = false;
    try {
        stale = m_fn.isStale && m_fn.isStale();
    } catch (...) {
        stale = false;
    }
    if (!stale)
        co_return false;
    const TimePoint at = now();
    if (m_lastStalePullAt && at - *m_lastStalePullAt < kStaleSpacing)
        co_return false;
    // Noted before the pull, so a failed refresh also waits 20 minutes for the next.
    m_lastStalePullAt = at;
    log(QStringLiteral("订阅超过一小时未更新, 顺带刷新 (内容不变不会重启)"));
    const bool pulled = co_await pull();
    co_return pulled;
}

QCoro::Task<bool> NodeChangeWatcher::pull()
{
    if (m_pulling || !m_fn.pull)
        co_return false;
    m_pulling = true;
    bool ok = true;
    try {
        co_await m_fn.pull();
    } catch (...) {
        ok = false;
        log(QStringLiteral("重新拉取订阅失败: ") + exceptionText(std::current_exception()));
    }
    m_pulling = false;
    co_return ok;
}

QCoro::Task<bool> NodeChangeWatcher::onNodesFailing(QString reason)
{
    if (m_pulling)
        co_return false;
    if (m_fn.hasPhysicalNetwork) {
        const bool network = co_await m_fn.hasPhysicalNetwork();
        if (!network)
            co_return false;
    }
    const TimePoint at = now();
    // With a count of 0 the cool-down is 0, so the first failure pulls at once. The count grows
    // whether or not the pull succeeds; a successful pull for a changed node list sets it back.
    if (m_lastFailurePullAt && at - *m_lastFailurePullAt < failureCooldown(m_failurePullCount))
        co_return false;
    m_lastFailurePullAt = at;
    ++m_failurePullCount;
    const auto next = std::chrono::duration_cast<std::chrono::minutes>(failureCooldown(m_failurePullCount));
    log(QStringLiteral("节点连不上 (%1), 重新拉取订阅, 第 %2 次, 最早下次 %3 分钟后")
            .arg(reason)
            .arg(m_failurePullCount)
            .arg(next.count()));
    const bool pulled = co_await pull();
    co_return pulled;
}

QCoro::Task<> NodeChangeWatcher::rebase()
{
    if (disabled() || !m_fn.fetch)
        co_return;
    try {
        // Asked without a known fingerprint, and the answer is kept apart as pending: adopting it
        // before the download succeeded would hide a change not yet fetched.
        const boardsdk::ServersCheck answer = co_await m_fn.fetch(std::nullopt);
        if (answer.etag)
            m_pendingFingerprint = answer.etag;
    } catch (...) {
        // The download it accompanies decides; the fingerprint is a bonus.
    }
}

void NodeChangeWatcher::commitRebase()
{
    if (m_pendingFingerprint)
        m_knownFingerprint = m_pendingFingerprint;
    m_pendingFingerprint.reset();
}

void NodeChangeWatcher::discardRebase()
{
    m_pendingFingerprint.reset();
}

NodeChangeWatcher& nodeChangeWatcher()
{
    static NodeChangeWatcher instance { NodeChangeWatcher::Functions {} };
    return instance;
}

// m_checking and m_pulling are left alone, since the coroutine that raised them lowers them
// itself.
void NodeChangeWatcher::reset()
{
    m_knownFingerprint.reset();
    m_lastCheckAt.reset();
    m_pausedUntil.reset();
    m_lastFailurePullAt.reset();
    m_lastStalePullAt.reset();
    m_consecutiveFailures = 0;
    m_failurePullCount = 0;
}

} // namespace kestivo::subscription
