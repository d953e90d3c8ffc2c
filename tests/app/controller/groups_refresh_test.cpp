// Reading the core's groups and reconciling the recorded node choices with
// them: nothing is forgotten on one missing answer, a node gone twice is
// dropped with one notice, choices follow the core, empty answers keep what
// is shown and start the start-up poll once.

#include "controller_fixture.h"

#include "app/nodes/selection_reconcile.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/log_capture.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

Group selector(const QString& name, const QStringList& members, std::optional<QString> now,
               GroupType type = GroupType::Selector)
{
    Group group;
    group.name = name;
    group.type = type;
    group.now = std::move(now);
    for (const QString& member : members) {
        Proxy proxy;
        proxy.name = member;
        group.all.append(proxy);
    }
    return group;
}

OrderedMap<QString, QString> recorded(std::initializer_list<std::pair<QString, QString>> entries)
{
    OrderedMap<QString, QString> map;
    for (const auto& [group, node] : entries)
        map.insert(group, node);
    return map;
}

TEST(SelectionReconcile, StaleGroupsAreDroppedAtTheSecondMiss)
{
    const auto map = recorded({ { "A", "a1" }, { "B", "b1" }, { "C", "c1" } });
    const InFlightTest cInFlight = [](const QString& g) { return g == "C"; };
    QSet<QString> suspects;
    // Only A is present. B is missing for the first time and becomes a suspect; C is missing too
    // but excused by the in-flight test.
    EXPECT_TRUE(pruneStaleSelected(map, { "A" }, suspects, cInFlight).isEmpty());
    EXPECT_EQ(suspects, (QSet<QString> { "B" })) << "a group with a change in flight is not judged";
    EXPECT_TRUE(pruneStaleSelected(map, {}, suspects, cInFlight).isEmpty()) << "an empty answer proves nothing";
    EXPECT_EQ(suspects, (QSet<QString> { "B" }));
    // The second miss names B and takes it out of the suspects. The record itself is const here,
    // so removing the entry is left to the caller.
    EXPECT_EQ(pruneStaleSelected(map, { "A" }, suspects, cInFlight), QStringList { "B" });
    EXPECT_TRUE(suspects.isEmpty());
    // Missing, then back, then missing: never two in a row.
    EXPECT_TRUE(pruneStaleSelected(map, { "A", "C" }, suspects, {}).isEmpty());
    // B's return clears the suspicion, so the miss in the next call counts as a first one again.
    EXPECT_TRUE(pruneStaleSelected(map, { "A", "B", "C" }, suspects, {}).isEmpty());
    EXPECT_TRUE(pruneStaleSelected(map, { "A", "C" }, suspects, {}).isEmpty());
}

TEST(SelectionReconcile, GoneNodesAreDroppedAtTheSecondMissOfTheSameNode)
{
    // One group for each way of being judged: A still holds its node, B has lost b1, E has an
    // empty member set, and F and G are not listed at all, G with an empty node besides.
    QHash<QString, QSet<QString>> members { { "A", { "a1", "a2" } }, { "B", { "b2" } }, { "E", {} } };
    QSet<QString> suspects;
    auto map = recorded({ { "A", "a1" }, { "B", "b1" }, { "E", "e1" }, { "F", "f1" }, { "G", "" } });
    EXPECT_TRUE(pruneGoneSelectedNodes(map, members, suspects, {}).isEmpty());
    // A suspect is the pair of group and node, joined by a NUL character, not the group alone.
    EXPECT_EQ(suspects, (QSet<QString> { QStringLiteral("B") + QChar(0) + "b1" }))
        << "an empty or unknown member set is never judged";
    // The user picked another missing node meanwhile: judged afresh.
    map.insert("B", "b3");
    // The key is now B with b3, so the earlier miss of b1 does not count towards it: this call
    // makes a new suspect and only the next one names B.
    EXPECT_TRUE(pruneGoneSelectedNodes(map, members, suspects, {}).isEmpty());
    EXPECT_EQ(pruneGoneSelectedNodes(map, members, suspects, {}), QStringList { "B" });
    // With a change in flight in every group, nobody is judged.
    EXPECT_TRUE(pruneGoneSelectedNodes(map, members, suspects, [](const QString&) { return true; }).isEmpty());
}

TEST(SelectionReconcile, NowChangedOnlyCountsGroupsInBothLists)
{
    const QList<Group> before { selector("A", { "a1", "a2" }, "a1"), selector("B", {}, std::nullopt) };
    EXPECT_FALSE(groupsNowChanged(before, before));
    // N exists only in the new list, so its choice is no change. The lists are matched by group
    // name, not by position or length.
    EXPECT_FALSE(groupsNowChanged(before, before + QList<Group> { selector("N", {}, "x") }));
    EXPECT_TRUE(groupsNowChanged(before, { selector("A", { "a1", "a2" }, "a2") }));
    // B goes from no choice to "b", and that counts as a change.
    EXPECT_TRUE(groupsNowChanged(before, { selector("B", {}, "b") })) << "absent counts as a value";
    EXPECT_FALSE(groupsNowChanged(before, { selector("C", {}, "c") }));
}

class GroupsRefresh : public ControllerFixture {
protected:
    void record(std::initializer_list<std::pair<QString, QString>> entries)
    {
        // Replaces the whole selectedMap instead of merging into it, so a test's next record()
        // forgets the groups it does not name.
        holders->get(profilesProvider).updateProfile(QStringLiteral("1"), [&](const Profile& p) {
            return p.copyWith([&](Profile& c) { c.selectedMap = recorded(entries); });
        });
    }
    // Needs a current profile, so a test stores one and makes the controller before calling it.
    OrderedMap<QString, QString> selection() const { return controller->currentProfile()->selectedMap; }
};

TEST_F(GroupsRefresh, ReconcileFollowsTheCoreAndForgetsOnlyAfterTwoMisses)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    record({ { "Proxy", "A" }, { "Old", "x" }, { "Auto", "a" } });
    LogCapture logs;
    auto& groups = controller->groups();

    // The core chose another existing member: the record follows, no notice.
    groups.reconcileSelectedMap({ selector("Proxy", { "A", "B" }, "B"), selector("Auto", { "a" }, "a") });
    EXPECT_EQ(selection().value("Proxy"), "B");
    EXPECT_TRUE(selection().contains("Old")) << "missing once: kept";
    EXPECT_EQ(logs.count("[selectedMap] Proxy: 记录=A 内核=B → 跟内核"), 1);
    groups.reconcileSelectedMap(
        { selector("Proxy", { "A", "B" }, "B"), selector("Old", { "x" }, "x"), selector("Auto", { "a" }, "a") });
    EXPECT_TRUE(selection().contains("Old")) << "back again: the suspicion is forgotten";
    // The first of these two calls makes Old a suspect again, the second removes it. One call
    // would not do, because the answer before them held Old.
    groups.reconcileSelectedMap({ selector("Proxy", { "A", "B" }, "B"), selector("Auto", { "a" }, "a") });
    groups.reconcileSelectedMap({ selector("Proxy", { "A", "B" }, "B"), selector("Auto", { "a" }, "a") });
    EXPECT_FALSE(selection().contains("Old")) << "missing twice in a row: removed";
    EXPECT_EQ(logs.count("[selectedMap] Old: 组已不存在 → 清掉过期记录"), 1);
    EXPECT_TRUE(toasts.empty());

    // While the user's change in a group is in flight the group is left alone.
    groups.setInFlightTest([](const QString& g) { return g == "Proxy"; });
    record({ { "Proxy", "A" } });
    // The same difference as at the start, A recorded and B in the core, which then moved the
    // record to B. The in-flight test is what holds it back now.
    groups.reconcileSelectedMap({ selector("Proxy", { "A", "B" }, "B") });
    EXPECT_EQ(selection().value("Proxy"), "A");
}

TEST_F(GroupsRefresh, NodesGoneTwiceAreDroppedWithOneNotice)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    record({ { "G1", "old1" }, { "G2", "old2" }, { "G3", "old3" } });
    // The three groups still exist, but none holds its recorded node any more, as after an update
    // that renamed the nodes. G3 has no current choice in the core.
    const QList<Group> renamed { selector("G1", { "new1" }, "new1"), selector("G2", { "new2" }, "new2"),
                                 selector("G3", { "new3" }, std::nullopt) };
    controller->groups().reconcileSelectedMap(renamed);
    EXPECT_EQ(selection().size(), 3);
    EXPECT_TRUE(toasts.empty());
    controller->groups().reconcileSelectedMap(renamed);
    EXPECT_EQ(selection().size(), 0);
    ASSERT_EQ(toasts.size(), 1u);
    // Three records go, yet the one notice names new1, the core's current choice in the first of
    // the groups.
    EXPECT_EQ(toasts[0].text, appLocalizations().text(QStringLiteral("selectedNodeGone"), { QStringLiteral("new1") }));

    // Alone, a group whose core choice is empty gives no notice.
    toasts.clear();
    record({ { "G3", "old3" } });
    controller->groups().reconcileSelectedMap(renamed);
    // The second miss in a row drops the record, but there is no node the notice could name.
    controller->groups().reconcileSelectedMap(renamed);
    EXPECT_EQ(selection().size(), 0);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(GroupsRefresh, EmptyAnswersKeepWhatIsShownAndPollOnce)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    useFreeMixedPort();
    makeController();
    // Five waits of 20 ms let the poll give up after about 100 ms. The log line expected below
    // still says 23s, as its text does not follow these waits.
    controller->groups().setStartupPollWaits({ 20ms, 20ms, 20ms, 20ms, 20ms });
    LogCapture logs;

    // No core yet: nothing shown, the poll starts once and gives up.
    await(controller->groups().updateGroups());
    EXPECT_TRUE(holders->get(groupsProvider).state().isEmpty());
    EXPECT_TRUE(controller->groups().startupPollRunning());
    // Called while the poll is still running: it must not start a second one, which would show as
    // a second line in the log count.
    await(controller->groups().updateGroups());
    ASSERT_TRUE(waitUntil([&] { return !controller->groups().startupPollRunning(); }));
    EXPECT_EQ(logs.count("[updateGroups-backoff] 23s 内 groups 仍空"), 1);

    // The apply reads the core's groups.
    await(controller->applyProfile(true));
    const QList<Group> shown = holders->get(groupsProvider).state();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(getGroup(shown, QStringLiteral("Proxy")));

    // A read that changes nothing holds no second copy of the members.
    await(controller->groups().updateGroups());
    const QList<Group> again = holders->get(groupsProvider).state();
    ASSERT_EQ(again, shown);
    // Equal lists could still be two copies. Sharing shows that the unchanged read kept the old
    // storage.
    for (qsizetype i = 0; i < again.size(); ++i)
        EXPECT_TRUE(again[i].all.isSharedWith(shown[i].all)) << again[i].name.toStdString();

    // The core goes away: the groups shown stay.
    await(core->shutdown());
    await(controller->groups().updateGroups());
    EXPECT_EQ(holders->get(groupsProvider).state(), shown);
    // The start-up poll has had its one run, so an empty answer this late does not start it again.
    EXPECT_FALSE(controller->groups().startupPollRunning());
}

} // namespace
