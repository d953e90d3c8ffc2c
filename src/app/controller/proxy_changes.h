#pragma once

// What the user changes in the running core without a full re-apply: the
// node of a proxy group (recorded in the current profile, sent to the core,
// then checked against what the core really uses), the routing mode, the
// hot-update settings, the unfolded and current groups, and the display
// order of a group's nodes.
//
// Node picks are debounced per group, so that picks in two groups close
// together both reach the core. A group counts as changing from the pick
// until the core has answered and the groups are read again; the selection
// reconcile leaves it alone meanwhile.

#include "common/async/owner_token.h"
#include "models/group.h"
#include "models/profile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace kestivo {

class AppController;
class HolderContainer;

class ProxyChanges {
public:
    static constexpr std::chrono::milliseconds kDebounce { 600 };

    explicit ProxyChanges(AppController& controller);
    ~ProxyChanges();
    ProxyChanges(const ProxyChanges&) = delete;
    ProxyChanges& operator=(const ProxyChanges&) = delete;

    /// Sends the pick 600 ms after the last pick in the same group.
    void changeProxyDebounce(const QString& group, const QString& node);
    /// True when the core took the node and uses it; false for a smart
    /// group, a refused node or a pin the group ignores.
    QCoro::Task<bool> changeProxy(QString group, QString node);
    bool isProxyChangeInFlight(const QString& group) const { return m_inFlight.value(group) > 0; }
    bool isSmartGroup(const QString& group) const;

    void updateCurrentSelectedMap(const QString& group, const QString& node);
    void removeCurrentSelectedMapKey(const QString& group);
    /// Drops the group's record only while it still names node: a pick made
    /// since the node was sent is the user's latest choice and stays.
    void removeCurrentSelection(const QString& group, const QString& node);
    bool shouldCloseConnectionsOnSwitch() const;

    /// Saves the mode and pushes it to the core in the background.
    void changeMode(Mode mode);
    /// The next mode after the current one: rule, global, direct, rule.
    void updateMode();
    void updateCurrentGroupName(const QString& group);
    std::optional<QString> getCurrentGroupName() const;
    void updateCurrentUnfoldSet(const OrderedSet<QString>& unfolded);

    QCoro::Task<> updateClashConfig();
    /// Fails with CoreSetupException when the core refuses the update.
    QCoro::Task<> updateClashConfigInner();
    void updateClashConfigDebounce();

    QList<Proxy> getSortProxies(const QList<Proxy>& proxies, const std::optional<QString>& testUrl) const;
    /// The proxies style's order (none, by shown delay, by name) of nodes
    /// tested against the group's address.
    static QList<Proxy> sortProxies(HolderContainer& holders, const QList<Proxy>& proxies,
                                    const std::optional<QString>& testUrl);
    static QList<Proxy> sortOfName(QList<Proxy> proxies);
    /// Smaller delays first; unknown or failed delays after all others.
    static QList<Proxy> sortOfDelay(QList<Proxy> proxies, const std::function<std::optional<int>(const Proxy&)>& delay);

private:
    QCoro::Task<bool> changeProxyInner(QString group, QString node);
    QCoro::Task<> runDebounced(QString group, QString node);
    QCoro::Task<> pushMode();
    void enter(const QString& group) { ++m_inFlight[group]; }
    void leave(const QString& group);
    void storeCurrent(const std::function<void(Profile&)>& change);

    AppController& m_controller;
    QHash<QString, int> m_inFlight;
    QHash<QString, QTimer*> m_pending;
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
