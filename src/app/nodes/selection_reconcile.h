#pragma once

// Deciding which recorded node choices no longer match the core's groups.
// A recorded group or node is judged gone only when two reconciles in a row
// miss it: one incomplete answer during a reload never erases a choice.

#include "common/ordered_map.h"
#include "models/group.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace kestivo {

using InFlightTest = std::function<bool(const QString& group)>;

/// True when a group present in both lists has another current node (an
/// absent one counts as a value of its own).
bool groupsNowChanged(const QList<Group>& previous, const QList<Group>& next);

/// Recorded groups (in recorded order) missing now and at the reconcile before. `suspects` is
/// replaced by the groups missing for the first time; an empty `present`
/// proves nothing and changes nothing.
QStringList pruneStaleSelected(const OrderedMap<QString, QString>& recorded, const QSet<QString>& present,
                               QSet<QString>& suspects, const InFlightTest& inFlight);

/// Groups (in recorded order) whose recorded node is missing from their members now and was at
/// the reconcile before, with the same recorded node. A group without known
/// members is never judged. `suspects` holds "group\0node" keys.
QStringList pruneGoneSelectedNodes(const OrderedMap<QString, QString>& recorded,
                                   const QHash<QString, QSet<QString>>& members, QSet<QString>& suspects,
                                   const InFlightTest& inFlight);

} // namespace kestivo
