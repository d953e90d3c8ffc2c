#include "models/group.h"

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
    if (isComputedSelected(type))
        return current.isEmpty() ? proxyName : current;
    if (proxyName.isEmpty())
        return current;
    if (all.isEmpty() || hasMember(*this, proxyName))
        return proxyName;
    return current.isEmpty() ? proxyName : current;
}

std::optional<Group> getGroup(const QList<Group>& groups, const QString& groupName)
{
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == groupName; });
    return it == groups.end() ? std::nullopt : std::optional<Group>(*it);
}

} // namespace kestivo
