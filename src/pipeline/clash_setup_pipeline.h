#pragma once

// Turns the current profile's document and the user's settings into the
// document the proxy core runs: one fixed sequence of rewrites, the rules of
// the client in front of the profile's, packed with the remembered node
// choices into SetupParams. Also reads profile documents and builds the
// bootstrap configuration that runs the core before any profile exists.

#include "common/async/owner_token.h"
#include "common/config_document.h"
#include "common/reactive.h"
#include "models/clash_config.h"
#include "models/config.h"
#include "models/core_records.h"
#include "pipeline/pipeline_services.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestivo {

/// What one patchRawConfig run settled besides the document.
struct PatchOutcome {
    /// The user's IPv6 wish; unset without a current profile.
    std::optional<bool> ipv6Intent;
    /// What the chain injection made of the chains; unset when it did not
    /// run (no current profile) or failed.
    std::optional<ProxyChainApplyResult> chains;
};

/// A run's set-up request with what its chain injection made of the chains.
struct PreparedSetup {
    SetupParams params;
    std::optional<ProxyChainApplyResult> chains;
};

/// A profile document the pipeline cannot take (a key of the wrong kind).
class ProfileDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ClashSetupPipeline {
public:
    explicit ClashSetupPipeline(PipelineServices services);

    QCoro::Task<PreparedSetup> prepareSetup(Config config, ClashConfig clashConfig);
    /// prepareSetup's request alone.
    QCoro::Task<SetupParams> getSetupParams(Config config, ClashConfig clashConfig);
    QCoro::Task<Json> patchRawConfig(Config config, std::shared_ptr<PatchOutcome> outcome, ClashConfig clashConfig);
    /// The plain document of the profile's body; an empty map for a missing,
    /// vanished, blank or non-mapping body.
    QCoro::Task<Json> getProfileConfig(QString profileId);

    /// The panel fallback node text: nothing while the remote configuration
    /// is not ready, empty when it names none.
    std::optional<QString> currentApiFallbackNodeYaml() const;
    /// The node text the running configuration's fallback entries were
    /// written for.
    std::optional<QString> lastAppliedApiFallbackNodeYaml() const
    {
        return m_services.apiFallback->lastAppliedNodeYaml();
    }

    /// The minimal document that runs the core with only the panel fallback
    /// node; nothing when that node cannot be injected.
    QCoro::Task<std::optional<Json>> bootstrapConfig(ClashConfig clashConfig);
    static Json bootstrapSkeleton(const QString& externalController);
    static void finishBootstrapNodes(Json& config);
    static bool isBootstrapConfig(const Json& config);

    /// Removes the subscription's own inbounds and controller keys; the names
    /// of what was removed or switched off.
    static QStringList neutralizeSubscriptionSurface(Json& config, const LogFn& log);
    static void localizeDnsListen(Json& dns);
    static CoreState getCoreState(const Config& config);

    QString profilePath(const QString& profileId) const;
    /// The folder of the profile bodies.
    QString profilesDir() const;
    QString sharedProxyProviderPath(const QString& url) const;
    QString sharedRuleProviderPath(const QString& url) const;

    const PipelineServices& services() const { return m_services; }
    /// What this pipeline's last chain injection made of the chains; the
    /// chain state reads and watches it.
    std::shared_ptr<reactive::Value<ProxyChainApplyResult>> chainBuild() const { return m_chainBuild; }

private:
    QCoro::Task<void> applyNodeLine(Json& config, bool effectiveIpv6);
    /// Nothing when the store could not be read or the injection failed.
    QCoro::Task<std::optional<ProxyChainApplyResult>> injectProxyChains(Json& config);

    PipelineServices m_services;
    std::shared_ptr<reactive::Source<ProxyChainApplyResult>> m_chainBuild
        = reactive::Source<ProxyChainApplyResult>::make();
    /// A setup resumed after its owner went (a session ended) touches nothing
    /// of it. Last member: it goes first.
    OwnerToken m_owner;
};

namespace SmartGroup {
/// The remembered choices without those of smart groups.
OrderedMap<QString, QString> dropSmartPins(const OrderedMap<QString, QString>& selectedMap, const Json& config);
} // namespace SmartGroup

/// Whether a node-line keep pattern list keeps the named node.
bool nodeLineKeeps(const QString& name, const QStringList& keepList);

/// The kind of a profile text that is not a mapping: "empty", "html",
/// "json", "base64" or "text".
QString classifyNonMapProfileText(const QString& text);

} // namespace kestivo
