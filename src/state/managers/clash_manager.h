#pragma once

// The application's listener on the core's message bus and the place where
// changes of the core-related settings become core actions. Each core log
// line goes to the log file, the dial-failure watch, the in-app log list
// and, for a new error that is not noise, one toast.

#include "common/async/owner_token.h"
#include "common/log/crash_event.h"
#include "common/reactive.h"
#include "common/required.h"
#include "core/mihomo/mihomo_message.h"
#include "state/managers/core_notify_throttle.h"

#include <QMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace kestivo {

class GlobalState;
class HolderContainer;

/// A burst of failed dials in the core's log: the count per failure class
/// tag ("tcp/proxy/io_timeout") in the order the classes first failed, and
/// the report tags with the total and the dominant class
/// ("dial_fail_total", "dial_fail_dominant", "dial_fail_dominant_count").
struct DialFailureBurst {
    QList<std::pair<QString, int>> counts;
    CrashTags tags;
};

class ClashManager : public AppMessageListener {
public:
    /// What this asks of the core and its neighbours.
    struct Services {
        using FeedDialFailure = std::optional<DialFailureBurst>(const QString&);
        using NodesFailing = void(const QString& reason);

        /// Classifies one core log line; answers the burst when this line
        /// completes one.
        Required<FeedDialFailure> feedDialFailure;
        /// Files a named issue report; default: the crash reporter.
        Required<void(const QString& type, const QString& detail, const QString& groupBy, const CrashTags& tags)>
            reportIssue;
        /// The provider's nodes fail in bulk.
        Required<NodesFailing> onNodesFailing;
        Required<bool()> canHotToggleTun;
        Required<void(const CoreState&)> setCoreState;
        Required<void()> startLog;
        Required<QCoro::Task<std::optional<ExternalProvider>>(QString)> getExternalProvider;
        /// One finished log file line.
        Required<void(const QString&)> writeLogLine;
        // optional: the steady clock (tests move time by hand)
        CoreNotifyThrottle::Clock clock;
    };
    /// The core facade, the file log sink and the crash reporter, with the
    /// application's dial-failure watch and bulk-failure entry.
    static Services defaultServices(std::function<Services::FeedDialFailure> feedDialFailure,
                                    std::function<Services::NodesFailing> onNodesFailing);

    ClashManager(HolderContainer& holders, GlobalState& global, Services services, MihomoMessage& bus = clashMessage());
    ~ClashManager() override;
    ClashManager(const ClashManager&) = delete;
    ClashManager& operator=(const ClashManager&) = delete;

    void onLog(const Log& log) override;
    void onDelay(const Delay& delay) override;
    void onRequest(const Connection& connection) override;
    void onLoaded(const QString& providerName) override;

private:
    QCoro::Task<> reloadProvider(QString name);
    void reportDialFailures(const DialFailureBurst& burst);

    HolderContainer& m_holders;
    GlobalState& m_global;
    Services m_services;
    MihomoMessage& m_bus;
    CoreNotifyThrottle m_throttle;
    std::vector<reactive::Subscription> m_subscriptions;
    OwnerToken m_owner;
};

} // namespace kestivo
