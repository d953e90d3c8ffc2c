#pragma once

#include "json_text.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::zuvicore {

class ProxyProviders;

/// One outbound of the core: a built-in, a node or a group.
struct Outbound {
    struct Sample {
        QDateTime time;
        int delay = 0; // 0 for a failed test
    };

    QString name;
    QString type; // the word the core reports: "Direct", "Shadowsocks", "Selector", ...
    QString groupKind; // configured group type ("select", "url-test", ...); empty for a node
    QStringList members;
    QString chosen; // a selector's choice, or the pick of an automatic group
    bool alive = true;
    bool udp = false;
    QList<Sample> history;
    QString testUrl;
    int tolerance = 0;
    int intervalSeconds = 0;
    bool lazy = true;
    bool hidden = false;
    QString icon;

    bool isGroup() const { return !groupKind.isEmpty(); }
    std::optional<int> lastDelay() const;
};

/// The outbounds of the running configuration: nodes, provider nodes, groups
/// and the built-ins, with GLOBAL built over all of them; selections, delay
/// history and the automatic groups' picks.
class ProxyRegistry {
public:
    static constexpr int historyLength = 10;

    /// Builds the outbounds of a checked document; every selection starts
    /// at the group's first member.
    void build(const Json& document, const ProxyProviders& providers);

    const Outbound* find(const QString& name) const;
    bool contains(const QString& name) const { return index_.contains(name); }

    enum class SelectResult { ok, notFound, notSelector, notMember };
    SelectResult select(const QString& group, const QString& name);

    /// The group's current member ("now").
    QString now(const Outbound& outbound) const;
    /// The outbounds a connection to the name passes, from the name down to
    /// the one that carries it.
    QStringList resolve(const QString& name) const;

    /// Records a delay test of the outbound (nullopt for a failure) and lets
    /// the automatic groups pick again.
    void recordDelay(const QString& name, std::optional<int> delay);
    /// Automatic groups pick the member with the lowest delay (url-test,
    /// smart) or the first alive member (fallback, load-balance).
    void repick();

    Json outboundJson(const Outbound& outbound) const;
    /// The reply of GET /proxies.
    Json proxiesJson() const;
    /// A smart group's weights: its tested members by descending weight.
    Json weightsJson(const Outbound& group) const;
    QStringList groupNames() const;
    QStringList providerProxyNames(const QString& provider) const { return providerMembers_.value(provider); }

private:
    Outbound& add(Outbound outbound);

    QList<Outbound> outbounds_;
    QHash<QString, qsizetype> index_;
    QHash<QString, QStringList> providerMembers_;
};

} // namespace kestivo::zuvicore
