#pragma once

// Proxy groups and their members as the running core reports them.

#include "common/record.h"
#include "enum/enums.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestivo {

struct Proxy {
    QString name;
    /// The core's proxy type word, unchanged.
    QString type;
    /// A nested group's current member.
    std::optional<QString> now;
    KESTIVO_RECORD(Proxy, KESTIVO_REQUIRED(name), KESTIVO_REQUIRED(type), KESTIVO_FIELD(now))
};

struct Group {
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;
    KESTIVO_RECORD(Group, KESTIVO_REQUIRED(type), KESTIVO_FIELD(all), KESTIVO_FIELD(now), KESTIVO_FIELD(hidden),
                   KESTIVO_FIELD(testUrl), KESTIVO_FIELD(icon), KESTIVO_REQUIRED(name))

    /// The current member as shown: now, except that a smart group whose now
    /// names none of its members shows none ("").
    QString realNow() const;
    /// The member to show as selected, given the user's pick for this group
    /// ("" for none).
    QString getCurrentSelectedName(const QString& proxyName) const;
};

/// The first group with the name.
std::optional<Group> getGroup(const QList<Group>& groups, const QString& groupName);

/// `fetched` with each member list that equals the one of the same-named
/// group in `shown` replaced by that list, and in a list that changed, each
/// member's texts by the equal ones at its place there. A read of the core
/// that changes nothing then holds no second copy of thousands of members
/// while the views still hold the groups shown.
QList<Group> shareUnchangedMembers(QList<Group> fetched, const QList<Group>& shown);

} // namespace kestivo
