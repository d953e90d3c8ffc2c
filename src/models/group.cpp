/*
 * Works out which member of a proxy group to show as selected, and lets freshly fetched groups
 * share memory with the ones already shown. The selection weighs the group's type, the member the
 * core reports and the user's pick. Sharing changes only storage, never the content of the fetched
 * groups.
 */
#include "models/group.h"

#include <QHash>

#include <algorithm>

namespace kestivo {

namespace {

bool hasMember(const Group& group, const QString& name)
{
    return std::any_of(group.all.begin(), group.all.end(), [&](const Proxy& p) { return p.name == name; });
}

} // namespace

QString Group::realNow() const
{
    const QString current = now.value_or(QString());
    if (type != GroupType::Smart)
        return current;
    return hasMember(*this, current) ? current : QString();
}

QString Group::getCurrentSelectedName(const QString& proxyName) const
{
    if (type == GroupType::Smart)
        return realNow();
    const QString current = realNow();
    // For these types the reported member outranks the pick, which only fills in while none is
    // reported.
    if (isComputedSelected(type))
        return current.isEmpty() ? proxyName : current;
    if (proxyName.isEmpty())
        return current;
    // An empty member list cannot disprove the pick, so it stands; a pick missing from a filled
    // list gives way to the reported member.
    if (all.isEmpty() || hasMember(*this, proxyName))
        return proxyName;
    return current.isEmpty() ? proxyName : current;
}

std::optional<Group> getGroup(const QList<Group>& groups, const QString& groupName)
{
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == groupName; });
    return it == groups.end() ? std::nullopt : std::optional<Group>(*it);
}

QList<Group> shareUnchangedMembers(QList<Group> fetched, const QList<Group>& shown)
{
    QHash<QString, const Group*> byName;
    byName.reserve(shown.size());
    for (const Group& group : shown)
        byName.insert(group.name, &group);
    const auto share = [](QString& text, const QString& same) {
        // Assigning equal text looks pointless, but it makes both strings use one buffer and frees
        // the duplicate.
        if (text == same)
            text = same;
    };
    for (Group& group : fetched) {
        const Group* const before = byName.value(group.name);
        if (!before)
            continue;
        if (group.all == before->all) {
            group.all = before->all;
            continue;
        }
        const qsizetype common = std::min(group.all.size(), before->all.size());
        // Members are paired by position, so after an insertion at the front the shifted ones
        // mostly find no equal text.
        for (qsizetype i = 0; i < common; ++i) {
            Proxy& member = group.all[i];
            const Proxy& old = before->all.at(i);
            share(member.name, old.name);
            share(member.type, old.type);
            if (member.now && old.now)
                share(*member.now, *old.now);
        }
    }
    return fetched;
}

} // namespace kestivo
