#pragma once

// How the aurora skin's proxies page groups a group's nodes: favourites,
// nested groups and built-in outbounds, one section per country in the order
// first seen, and the rest.

#include "models/group.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kestivo {

enum class NodeSectionKind { favorites, groups, country, other };

struct NodeSection {
    NodeSectionKind kind = NodeSectionKind::other;
    /// Two upper-case letters, for a country section only.
    QString countryCode;
    QList<Proxy> nodes;
    bool operator==(const NodeSection&) const = default;
};

/// The flag's letters, else the region the name's keywords give; upper case.
std::optional<QString> nodeCountryCode(const QString& name);
/// The node is itself a proxy group (its type names a group type).
bool isGroupMember(const Proxy& node);
/// The name without a leading pair of regional indicators and the space
/// after them.
QString stripLeadingFlag(const QString& name);
/// Non-empty sections in the order favourites, groups, countries, other;
/// every node in exactly one, in input order.
QList<NodeSection> sectionNodes(const QList<Proxy>& nodes, const QSet<QString>& favorites);

} // namespace kestivo
