/*
 * Compares recorded choices with the core's groups and returns the groups whose choice should be
 * forgotten. The caller keeps the suspects between calls, with a separate set for each prune
 * function, since one holds group names and the other group-and-node keys.
 */
#include "app/nodes/selection_reconcile.h"

namespace kestivo {

bool groupsNowChanged(const QList<Group>& previous, const QList<Group>& next)
{
    QHash<QString, std::optional<QString>> before;
    for (const Group& group : previous)
        before.insert(group.name, group.now);
    // Groups found in only one list are passed over, so adding or removing a group is not a
    // change.
    for (const Group& group : next) {
        const auto it = before.constFind(group.name);
        if (it != before.constEnd() && *it != group.now)
            return true;
    }
    return false;
}

QStringList pruneStaleSelected(const OrderedMap<QString, QString>& recorded, const QSet<QString>& present,
                               QSet<QString>& suspects, const InFlightTest& inFlight)
{
    if (present.isEmpty())
        return {};
    QStringList confirmed;
    QSet<QString> first;
    for (const auto& [group, node] : recorded) {
        Q_UNUSED(node)
        if (present.contains(group) || (inFlight && inFlight(group)))
            continue;
        if (suspects.contains(group))
            confirmed.append(group);
        else
            first.insert(group);
    }
    // Only this round's first misses remain. A group that was present or in flight loses its mark
    // and needs two fresh misses.
    suspects = std::move(first);
    return confirmed;
}

QStringList pruneGoneSelectedNodes(const OrderedMap<QString, QString>& recorded,
                                   const QHash<QString, QSet<QString>>& members, QSet<QString>& suspects,
                                   const InFlightTest& inFlight)
{
    QStringList confirmed;
    QSet<QString> first;
    for (const auto& [group, node] : recorded) {
        if (node.isEmpty())
            continue;
        const auto it = members.constFind(group);
        if (it == members.constEnd() || it->isEmpty() || it->contains(node) || (inFlight && inFlight(group)))
            continue;
        // The node is part of the key, so choosing another node restarts the count. The null
        // character keeps group "ab" with node "c" apart from group "a" with node "bc".
        const QString key = group + QChar(0) + node;
        if (suspects.contains(key))
            confirmed.append(group);
        else
            first.insert(key);
    }
    suspects = std::move(first);
    return confirmed;
}

} // namespace kestivo
