#pragma once

// The user's nodes and chains for the whole application. Every change goes
// through one operation here: it checks and names the change, publishes the
// new record, saves it and, when the core is affected, has the controller
// rebuild the configuration (the injector reads the saved store) and moves
// the core's selections onto the rebuilt chain nodes. It also watches
// whether the chains still fit the nodes the core reports and publishes the
// result as a ProxyChainIssue.
//
// Saving, rebuilding and the selection sync never fail towards the caller:
// their failures are logged. Operations are not serialised against each
// other; the record published last wins.

#include "chains/proxy_chain_data.h"
#include "chains/proxy_chain_injector.h"
#include "chains/proxy_chain_port.h"
#include "chains/proxy_chain_store.h"
#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/reactive.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

/// What no longer fits in one chain: its exit only reachable in a provider,
/// or its entry or exit missing from the nodes the core reports.
struct ProxyChainIssue {
    std::optional<QString> missingEntry;
    std::optional<QString> missingExit;
    std::optional<QString> exitInProvider;
    bool operator==(const ProxyChainIssue&) const = default;
};

class ProxyChainNotifier : public QObject {
    Q_OBJECT
public:
    /// Starts loading the store at once; the record is empty until then.
    explicit ProxyChainNotifier(ProxyChainControllerPort port, std::unique_ptr<ProxyChainStore> store = nullptr,
                                ProxyChainStore::Log log = {}, QObject* parent = nullptr);
    ~ProxyChainNotifier() override;

    /// The notifier the application made, or none.
    static ProxyChainNotifier* current();
    static void setCurrent(ProxyChainNotifier* notifier);

    const ProxyChainData& data() const { return m_data; }
    const std::optional<ProxyChainIssue>& issue() const { return m_issue; }
    bool isDataLocked() const { return m_store->locked(); }
    bool isLoaded() const { return m_loaded; }

    /// The plain node names the core reports (no groups, built-ins, chains,
    /// the client's own fallback nodes or the names in skipped), each once.
    static QStringList subscriptionNodeNames(const QList<Group>& groups, const QSet<QString>& skipped = {});
    /// The provider's node names for the groups the core reports now: the
    /// user's own nodes, under the names the last build gave them in the
    /// core, are not among them.
    QStringList subscriptionNames() const;
    /// To be called whenever the core's groups change.
    void groupsChanged();

    QCoro::Task<bool> addManual(Json node);
    QCoro::Task<int> addFromLinks(QString text, QString customName);
    static QList<Json> withCustomName(QList<Json> nodes, const QString& name);
    QCoro::Task<> setEntry(std::optional<QString> name);
    QCoro::Task<> setExit(std::optional<QString> name);
    QCoro::Task<> setLabel(QString label);
    QCoro::Task<bool> addChain();
    QCoro::Task<> selectChain(qsizetype index);
    QCoro::Task<> removeChain(qsizetype index);
    QCoro::Task<> removeNode(QString name);
    QCoro::Task<std::optional<QString>> renameNode(QString oldName, QString newName);
    static ProxyChainData renamedData(const ProxyChainData& data, const QString& oldName, const QString& newName);
    QCoro::Task<> discardLockedData();
    QCoro::Task<> clearSelectionOnLogout();

    static QList<Group> chainTargetGroups(const QList<Group>& groups, Mode mode);
    static std::optional<ProxyChainIssue> detectProxyChainIssue(const ProxyChainData& data, const QStringList& names,
                                                                ProxyChainBuild lastBuild,
                                                                const std::optional<QList<ProxyChainBuild>>& builds);

Q_SIGNALS:
    void dataChanged();
    void issueChanged();
    void loadFinished();
    /// The core reported other groups (the subscription names may differ).
    void namesChanged();

private:
    QCoro::Task<> load();
    QCoro::Task<> ensureLoaded();
    QSet<QString> takenNames() const;
    static QString uniqueName(const QString& name, const QSet<QString>& taken);
    void publish(ProxyChainData data, bool always = false);
    QCoro::Task<> saveOnly(ProxyChainData data);
    QCoro::Task<> commit(ProxyChainData data, bool select = true);
    QCoro::Task<> syncSelection(QStringList oldNames, QStringList newNames, bool sameCount,
                                QList<std::pair<QString, QString>> noted, bool select);
    void reconcile(const QStringList& names);
    void recheckNow();
    void publishIssue(std::optional<ProxyChainIssue> issue);
    std::optional<QList<ProxyChainBuild>> buildsFor(const ProxyChainData& data) const;
    /// What the configuration's last build made of the chains.
    ProxyChainApplyResult lastChainBuild() const { return m_chainBuild->get(); }
    QList<Group> groups() const;
    void log(const QString& line) const;

    ProxyChainControllerPort m_port;
    std::unique_ptr<ProxyChainStore> m_store;
    ProxyChainStore::Log m_log;
    ProxyChainData m_data;
    /// The port's, or one that never changes without a controller.
    std::shared_ptr<reactive::Value<ProxyChainApplyResult>> m_chainBuild;
    std::optional<ProxyChainIssue> m_issue;
    bool m_loaded = false;
    int m_streak = 0;
    reactive::Subscription m_buildWatch;
    /// Completes once the first load has ended (false: the notifier went first).
    std::shared_ptr<Completer<bool>> m_loadDone = Completer<bool>::create();
    OwnerToken m_owner;
};

} // namespace kestivo
