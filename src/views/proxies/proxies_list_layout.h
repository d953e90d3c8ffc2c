#pragma once

// The list style's items (group headers, gaps and rows of cards) with their
// fixed heights, the scroll offset at which each header begins, and the
// pinned header that the next header pushes up as it arrives.

#include "models/group.h"
#include "models/view_states.h"

#include <QList>
#include <QString>

#include <functional>

namespace kestivo {

struct ProxiesListItem {
    enum class Kind { header, gap, row };
    Kind kind = Kind::gap;
    QString group;
    /// A row's nodes; fewer than the columns in a short last row.
    QList<Proxy> nodes;
    bool operator==(const ProxiesListItem&) const = default;
};

struct ProxiesListLayout {
    QList<ProxiesListItem> items;
    QList<double> heights;
    /// The scroll position at which each header begins, in list order.
    QList<double> headerOffsets;
    /// The nodes shown under each expanded header.
    QHash<QString, QList<Proxy>> shownNodes;
};

/// groups: in order (names without a group are left out by the caller);
/// shownNodes: a group's nodes as shown (filtered, sorted, favourites first).
ProxiesListLayout buildProxiesListLayout(const QList<Group>& groups, const OrderedSet<QString>& unfolded, int columns,
                                         const std::function<QList<Proxy>(const Group&)>& shownNodes,
                                         double headerHeight, double cardHeight);

/// Where the pinned header stands for the scroll offset.
ProxiesListHeaderSelectorState pinnedHeader(const QList<double>& headerOffsets, double scrollOffset,
                                            double headerHeight);

} // namespace kestivo
