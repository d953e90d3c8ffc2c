#include "models/group.h"

namespace kestivo {

namespace {

bool hasMember(const Group& group, const QString& name)
{
    for (const Proxy& proxy : group.all) {
        if (proxy.name == name)
            return true;
    }
    return false;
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
    for (const Group& group : groups) {
        if (group.name == groupName)
            return group;
    }
    return std::nullopt;
}

} // namespace kestivo
