#pragma once

// What one node card or row shows, computed from the state at hand: its
// label with flag, description or smart rank, delay as shown with its band,
// and whether it is chosen, a favourite or the pick a computing group keeps.

#include "models/group.h"
#include "state/holders/proxy_selectors.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kestivo {

class SmartRanking;

struct NodeCell {
    QString name;
    /// The name with the flag its region gives.
    QString label;
    QString type;
    QString desc;
    std::optional<int> shownDelay;
    bool selected = false;
    bool favorite = false;
    /// The user's own pick in a group whose node the core computes.
    bool pinned = false;
    /// A built-in outbound: no delay is shown or tested.
    bool pseudo = false;
    bool operator==(const NodeCell&) const = default;

    QString delayText() const;
    /// "untested", "testing", "timeout", "good" or "fair" (classic card).
    QString band() const;
    QVariantMap toMap() const;
};

/// The state one refresh reads.
struct NodeCellState {
    /// Groups, picks and delays as read for this refresh.
    ShownDelays delays;
    QSet<QString> favorites;
    const SmartRanking* ranking = nullptr;
    /// The description of a node that is itself a group.
    std::function<QString(const Proxy&)> groupDesc;
    /// The name with its flag (a cache of withNodeFlag); empty: computed.
    std::function<QString(const QString&)> labelOf;
};

/// The cell of a node within a group; selectedName: the group's chosen node.
NodeCell nodeCell(const NodeCellState& state, const Group& group, const QString& selectedName, const Proxy& node);

} // namespace kestivo
