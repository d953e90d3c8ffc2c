#pragma once

// Keeps the desktop's proxy in step with the connection: one apply or
// release step per change of the proxy state, run strictly one after the
// other. An apply records the ownership marker before it changes the
// desktop's setting; a release gives back only what of the desktop's proxy
// is still ours by the marked address (desktopProxyOwnership), so a proxy
// that the user or another program set is never cleared.

#include "common/required.h"
#include "desktop/windows_sys_proxy_marker.h"
#include "models/view_states.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestivo {

class CommonPrint;
class ProxyPlatform;
template <typename T> class Completer;

class ProxyManager {
public:
    struct Services {
        // optional: null counts every call as answered with none (the platform may offer no proxy layer)
        ProxyPlatform* proxy = nullptr;
        WindowsSysProxyMarker marker;
        /// Shows an error notification (the shell's notifier).
        Required<void(const QString&)> showError;
        /// Reports a named issue.
        // optional: the process-wide crash reporter when empty (tests record the issue)
        std::function<void(const QString& type, const QString& detail)> reportIssue = {};
        // optional: the process-wide application log when null (a caller may keep its own)
        const CommonPrint* log = nullptr;
    };

    explicit ProxyManager(Services services);
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    /// Logs that watching starts; the owner then delivers the current state.
    void initState();
    /// One delivery of the proxy state: the first one, and every one that
    /// differs from the previous, queues a step with this state.
    void deliver(const ProxyState& next);

    /// From now on queued steps do nothing; ends once the running step and
    /// those queued before have finished.
    QCoro::Task<> drainForExit();

    bool isIdle() const { return !m_running; }
    /// The port this run pointed the desktop's proxy at and has not released
    /// since; none otherwise. It vouches for the proxy being ours where the
    /// marker could not be written.
    std::optional<int> appliedPort() const { return m_appliedPort; }

private:
    void updateProxy(const ProxyState& state);
    QCoro::Task<> runQueue();
    QCoro::Task<> step(ProxyState state);
    void log(const QString& text) const;
    QString proxyPresence() const;

    Services m_services;
    std::optional<ProxyState> m_previous;
    std::deque<ProxyState> m_queue;
    bool m_running = false;
    bool m_draining = false;
    std::optional<int> m_appliedPort;
    std::vector<std::shared_ptr<Completer<bool>>> m_drainWaiters;
};

} // namespace kestivo
