#pragma once

// The user's own nodes and proxy chains enter the core configuration here.
// A chain becomes one more proxy: a deep copy of its exit node under the
// chain's name, dialling its entry ("dialer-proxy"); an entry that can only
// be a provider's node is reached through a hidden select group filtered to
// that node. Built chains head the main selector and stay out of the groups
// that take in every proxy. Each run returns what it made of the chains; the
// pipeline keeps the last one for the chain state.
//
// Also here: whether the proxy core would load one node of a configuration
// document, and whether a node meets the client's own demands for storing or
// injecting it.

#include "common/enum_traits.h"
#include "common/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace kestivo {

/// How one chain ended in one run.
KESTIVO_ENUM(ProxyChainBuild, notActive, entryMissing, exitMissing, exitInProvider, built)

/// One chain as the pipeline hands it in.
struct ChainInput {
    std::optional<QString> entry;
    std::optional<QString> exit;
    std::optional<QString> label;

    bool active() const { return entry && exit && !entry->isEmpty() && !exit->isEmpty() && *entry != *exit; }
};

/// What one run of the injector made of the chains it was handed.
struct ProxyChainApplyResult {
    /// One outcome per chain, in order.
    QList<ProxyChainBuild> builds;
    /// The name each chain had in the document; empty for a run that had
    /// neither a node nor an active chain to add.
    QStringList chainNames;
    /// The names the user's own nodes took in the document, in order (a
    /// node is renamed where its own name was taken).
    QStringList nodeNames;

    /// The first fault of an active chain; else built when one was built,
    /// else notActive.
    ProxyChainBuild summary() const;
    bool operator==(const ProxyChainApplyResult&) const = default;
};

class ProxyChainInjector {
public:
    /// Outbound and group names a chain or a user node never takes.
    static const QSet<QString>& reservedNames();
    /// "🔗 ", the start of every chain node's name.
    static const QString& chainPrefix();
    /// "🔗 链式入口": hidden entry groups' names begin with it.
    static const QString& entryGroupPrefix();
    /// The hidden entry group of the chain at the index.
    static QString entryGroupName(qsizetype index);
    /// At most this many code points of a label enter a chain name.
    static constexpr int kMaxLabelCodePoints = 30;

    /// Adds the usable custom nodes and one node per active chain to the
    /// document and answers what became of each chain. Throws when "proxies"
    /// or "proxy-groups" is no list, "proxy-providers" no map, or the main
    /// selector's "proxies" no list.
    static ProxyChainApplyResult apply(Json& config, const QList<ChainInput>& chains, const Json& nodes);

    /// "🔗 " and the label (line breaks and backticks as spaces, trimmed, at
    /// most 30 code points); the default chain name for none.
    static QString chainNameFor(const std::optional<QString>& label);
    /// Distinct names for the labels, none of them among taken.
    static QStringList chainNamesFor(const QList<std::optional<QString>>& labels, const QSet<QString>& taken = {});
    /// "🔗 " and the default label.
    static QString chainName();
    static bool isChainName(const QString& name);

    /// A short kebab-case reason ("unsupported-type", "bad-port", …) for the
    /// first fault for which the core would refuse the node, or nothing when
    /// it would accept it. Pure; never fails, whatever the value.
    static std::optional<std::string> coreRejectReason(const Json& node);

    /// The stricter demands for a node the user adds or the client injects:
    /// exact name, server and port keys, a port in 1..65535, the type's
    /// credentials (and a known type when asked), then coreRejectReason.
    static bool isUsableNode(const Json& node, bool requireKnownType = false);

    /// Keeps a group that takes in all proxies ("include-all" or
    /// "include-all-proxies" true) from taking in the named one: adds
    /// "^<escaped name>$" to its backquote-separated "exclude-filter" once.
    static void excludeFromIncludeAll(Json& group, const std::string& name);
};

} // namespace kestivo
