#pragma once

// The user's own nodes and entry-to-exit chains as one immutable record. A
// chain names its entry (first hop) and exit (the hop the destination sees)
// by node name. Every record holds 1 to 8 chains, normalised: no empty or
// padded label, no label twice, every chain numbered.

#include "common/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestivo {

struct ChainDef {
    std::optional<QString> entry;
    std::optional<QString> exit;
    std::optional<QString> label;
    std::optional<qint64> seq;

    /// Entry and exit are both named and differ.
    bool active() const;
    /// Entry, exit and label are each absent or empty (seq does not count).
    bool isEmpty() const;
    /// A given text replaces its field; a clear flag empties it and wins.
    ChainDef copyWith(const std::optional<QString>& entry, const std::optional<QString>& exit,
                      const std::optional<QString>& label, bool clearEntry = false, bool clearExit = false,
                      bool clearLabel = false) const;

    /// Lenient: a field of the wrong type reads as absent.
    static ChainDef fromJson(const Json& map);
    Json toJson() const;

    bool operator==(const ChainDef&) const = default;
};

class ProxyChainData {
public:
    static constexpr qsizetype kMaxChains = 8;

    /// With no chains, the single chain (entry, exit, label); otherwise the
    /// first 8 chains. The list is normalised and current clamped into it.
    explicit ProxyChainData(Json nodes = Json::array(), QList<ChainDef> chains = {}, qint64 current = 0,
                            std::optional<QString> entry = {}, std::optional<QString> exit = {},
                            std::optional<QString> label = {});

    /// The record built with no arguments: no node, one chain numbered 1.
    static const ProxyChainData& empty();
    /// The text of `proxyChain` in the current language ("链式代理" when the
    /// catalogue cannot answer).
    static QString defaultLabel();

    /// The user-added nodes, core proxy maps, newest first.
    const Json& nodes() const { return m_nodes; }
    const QList<ChainDef>& chains() const { return m_chains; }
    qsizetype current() const { return m_current; }

    const ChainDef& currentChain() const { return m_chains.at(m_current); }
    const std::optional<QString>& entry() const { return currentChain().entry; }
    const std::optional<QString>& exit() const { return currentChain().exit; }
    const std::optional<QString>& label() const { return currentChain().label; }
    bool active() const { return currentChain().active(); }
    bool anyActive() const;

    /// ChainDef::copyWith on the current chain; nodes replaced when given.
    ProxyChainData copyWith(const std::optional<QString>& entry, const std::optional<QString>& exit,
                            const std::optional<QString>& label, bool clearEntry = false, bool clearExit = false,
                            bool clearLabel = false, const std::optional<Json>& nodes = std::nullopt) const;
    ProxyChainData withNodes(Json nodes) const;
    ProxyChainData withChains(QList<ChainDef> chains, qint64 current) const;
    template <typename F> ProxyChainData mapChains(F f) const
    {
        QList<ChainDef> next;
        for (const ChainDef& chain : m_chains)
            next.append(f(chain));
        return withChains(std::move(next), m_current);
    }

    /// Labels trimmed (the old "链式代理 N" form becomes number N), missing
    /// numbers given the smallest free ones, repeated labels numbered.
    static QList<ChainDef> normalize(QList<ChainDef> chains);

    /// Lenient read of the stored object; throws when "nodes" is there but no
    /// list.
    static ProxyChainData fromJson(const Json& map);
    /// The stored object, keys in their written order.
    Json toJson() const;

    bool operator==(const ProxyChainData& other) const;

private:
    Json m_nodes;
    QList<ChainDef> m_chains;
    qsizetype m_current = 0;
};

} // namespace kestivo
