/*
 * Writes the run time, groups, selected node, traffic and mode straight into the state holders, so
 * that a test can show a connected core without running one.
 */
#include "ui/home_state_fixture.h"

#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"

namespace kestivo::test {

void HomeStateFixture::setRunTime(std::optional<qint64> ms)
{
    holders->get(runTimeProvider).setValue(ms);
}

void HomeStateFixture::setGroups(const QList<Group>& groups)
{
    holders->get(groupsProvider).setValue(groups);
}

// Builds on the first stored profile, so choices made earlier for other groups stay in its map;
// with none stored, a new one is made.
void HomeStateFixture::select(const QString& group, const QString& node)
{
    Profile p;
    p.id = QStringLiteral("p");
    if (const auto current = holders->get(profilesProvider).state(); !current.isEmpty())
        p = current.first();
    p.selectedMap.insert(group, node);
    // The profile is stored before its id becomes current, so the id has something to name.
    holders->get(profilesProvider).setProfile(p);
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
}

void HomeStateFixture::addTraffic(qint64 up, qint64 down)
{
    holders->get(trafficsProvider).add(Traffic(up, down));
}

void HomeStateFixture::setMode(Mode mode)
{
    holders->get(patchClashConfigProvider).updateState([mode](const ClashConfig& c) {
        return c.copyWith([mode](ClashConfig& n) { n.mode = mode; });
    });
}

Group makeGroup(const QString& name, GroupType type, const QStringList& members, const QString& now, bool hidden)
{
    Group g;
    g.name = name;
    g.type = type;
    for (const auto& m : members)
        g.all.append(Proxy { m, QStringLiteral("Shadowsocks"), std::nullopt });
    if (!now.isEmpty())
        g.now = now;
    g.hidden = hidden;
    return g;
}

} // namespace kestivo::test
