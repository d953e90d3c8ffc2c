// Node, mode and display-order changes against the stand-in core: picks in
// two groups close together both arrive, a pick made while the core
// restarts, while the next core's document is prepared or while a crashed
// core is relaunched outlives the restart, a refused pick is dropped with a notice,
// smart groups are never pinned, and the mode and sort helpers.

#include "controller_fixture.h"

#include "common/async/completer.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/log_capture.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Both groups list A before B, and the tests check that a fresh core reports A as the current
// node. A B seen later can therefore only come from a pick.
QByteArray twoGroupsYaml()
{
    return QByteArrayLiteral("mode: rule\n"
                             "proxies:\n"
                             "  - {name: A, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: p}\n"
                             "  - {name: B, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: p}\n"
                             "proxy-groups:\n"
                             "  - {name: G1, type: select, proxies: [A, B]}\n"
                             "  - {name: G2, type: select, proxies: [A, B]}\n"
                             "rules:\n"
                             "  - MATCH,DIRECT\n");
}

/// A node line whose read waits while its gate is shut: the set-up's
/// document stays in preparation until the test opens it.
struct GatedNodeLine : NodeLineSource {
    // Null means reads pass straight through. The gate is set only after start(), so the first
    // set-up is not held up.
    std::shared_ptr<Completer<bool>> gate;
    bool waiting = false;
    QCoro::Task<std::optional<NodeLine>> readSelected() override
    {
        // The local copy keeps the completer alive while this coroutine is suspended, because the
        // test empties the member before it completes the gate.
        if (const auto shut = gate) {
            // Raised before the suspension, so a test that polls it knows the set-up has reached
            // the gate and is still holding its document.
            waiting = true;
            co_await shut->future();
            waiting = false;
        }
        co_return std::nullopt;
    }
    int apply(Json&, const NodeLine&, const std::function<bool(const Json&)>&) override { return 0; }
};

class ProxyChange : public ControllerFixture {
protected:
    // Brings a core up on the two-group profile. Profile and port are in place before the
    // controller is made, and applyProfile is awaited, so a test that follows begins with a
    // running core. Behaviours and pipeline services a test needs for this first core are set
    // before the call.
    void start()
    {
        storeProfile(QStringLiteral("1"), twoGroupsYaml());
        useFreeMixedPort();
        makeController();
        await(controller->applyProfile(true));
        ASSERT_TRUE(core->isInit());
    }
    // Asks the core itself rather than the recorded selection, so the two can be compared. An
    // unknown group, or one without a current node, gives an empty string, which makes a
    // comparison fail instead of dereferencing nothing.
    QString coreNow(const QString& group)
    {
        const auto groups = await(core->getProxiesGroups());
        const auto found = getGroup(groups, group);
        return found ? found->now.value_or(QString()) : QString();
    }
    OrderedMap<QString, QString> selection() const { return controller->currentProfile()->selectedMap; }
};

TEST_F(ProxyChange, PicksInTwoGroupsWithinTheDebounceBothArrive)
{
    start();
    auto& changes = controller->proxyChanges();
    ASSERT_EQ(coreNow("G1"), "A");
    // A pick has two halves: the record in the profile, then the push to the core. Calling them
    // separately lets the tests check each side.
    changes.updateCurrentSelectedMap("G1", "B");
    changes.changeProxyDebounce("G1", "B");
    spin(100ms);
    changes.updateCurrentSelectedMap("G2", "B");
    changes.changeProxyDebounce("G2", "B");
    // G1 must still be pending after G2 was scheduled 100 ms later. With one timer shared by the
    // groups, the second pick would displace the first and G1 would stay on A.
    EXPECT_TRUE(changes.isProxyChangeInFlight("G1"));
    EXPECT_TRUE(changes.isProxyChangeInFlight("G2"));

    ASSERT_TRUE(
        waitUntil([&] { return !changes.isProxyChangeInFlight("G1") && !changes.isProxyChangeInFlight("G2"); }, 10s));
    EXPECT_EQ(coreNow("G1"), "B");
    EXPECT_EQ(coreNow("G2"), "B");
    EXPECT_EQ(selection().value("G1"), "B");
    EXPECT_EQ(selection().value("G2"), "B");

    // Repeated picks in one group: the last one is sent.
    changes.changeProxyDebounce("G1", "A");
    // The core stands on B from the first half, so ending on A proves that a push went out and
    // that the B in the middle of A, B, A did not win.
    changes.changeProxyDebounce("G1", "B");
    changes.changeProxyDebounce("G1", "A");
    ASSERT_TRUE(waitUntil([&] { return !changes.isProxyChangeInFlight("G1"); }, 10s));
    EXPECT_EQ(coreNow("G1"), "A");
}

TEST_F(ProxyChange, ARefusedPickIsDroppedWithANotice)
{
    setBehaviours(Json { { "refuseSelection", { { "G2", 0 } } } });
    start();
    auto& changes = controller->proxyChanges();
    LogCapture logs;
    changes.updateCurrentSelectedMap("G2", "B");
    // The direct call skips the debounce and hands back the core's verdict, here false.
    EXPECT_FALSE(await(changes.changeProxy("G2", "B")));
    // The record must be gone altogether, not set back to A, so the test asks whether the group is
    // present and not for its value.
    EXPECT_FALSE(selection().contains("G2"));
    EXPECT_EQ(toastTexts(), QStringList { appLocalizations().text(QStringLiteral("nodeSwitchFailed")) });
    EXPECT_EQ(logs.count("[changeProxy] G2 → B 失败,已清掉本地记录"), 1);
    // A failed push has to end the in-flight state as well, or the group would look busy for good.
    EXPECT_FALSE(changes.isProxyChangeInFlight("G2"));
    EXPECT_EQ(coreNow("G2"), "A");
}

TEST_F(ProxyChange, ARefusalLeavesANewerPickRecorded)
{
    setBehaviours(Json { { "refuseSelection", { { "G2", 0 } } } });
    start();
    auto& changes = controller->proxyChanges();
    changes.updateCurrentSelectedMap("G2", "B");
    // A QCoro task begins running when called, so the push of B is under way while the handle is
    // kept. Awaiting it here would leave no gap for the second pick.
    auto refused = changes.changeProxy("G2", "B");
    // The user picks again while the first pick is on its way to the core.
    changes.updateCurrentSelectedMap("G2", "A");
    // When the refusal comes back, the refused node is B but the record already says A. The two
    // differ, so the record stays.
    EXPECT_FALSE(await(std::move(refused)));
    EXPECT_EQ(selection().value("G2"), "A") << "only the refused node's record is dropped";
}

TEST_F(ProxyChange, APickDuringACoreRestartEndsOnThePickedNode)
{
    start();
    auto& changes = controller->proxyChanges();
    ASSERT_EQ(coreNow("G1"), "A");
    // The next core answers its readiness probe late: the pick lands while
    // the set-up, started with the old selection, has no core running.
    setBehaviours(Json { { "versionDelayMs", 400 } });
    // The profile has not changed, so the applied config is invalidated first to make the set-up
    // replace the core.
    core->invalidateAppliedConfig();
    auto restart = controller->setupClashConfig();
    // The pick has to fall into the gap between two cores. The set-up is held as a task and the
    // test goes on only once no core is ready.
    ASSERT_TRUE(waitUntil([&] { return !core->isInit(); }, 10s));
    changes.updateCurrentSelectedMap("G1", "B");
    auto pick = changes.changeProxy("G1", "B");
    await(std::move(restart));
    ASSERT_TRUE(core->isInit());
    // The pick was made with no core ready, yet its task must still report success once the set-up
    // is through.
    EXPECT_TRUE(await(std::move(pick)));

    // The view's next refresh follows the core: both must name the pick.
    await(controller->groups().updateGroups());
    EXPECT_EQ(coreNow("G1"), "B");
    EXPECT_EQ(selection().value("G1"), "B");
    EXPECT_EQ(core->clashInterface().selectedMap().value("G1"), "B") << "a later core gets the pick back too";
}

TEST_F(ProxyChange, APickWhileTheNextCoresDocumentIsPreparedEndsOnThePickedNode)
{
    auto line = std::make_shared<GatedNodeLine>();
    pipelineServices.nodeLine = line;
    // The pipeline is rebuilt with the gated source before start() makes the controller, so that
    // the later set-up reads through the gate.
    remakePipeline();
    start();
    auto& changes = controller->proxyChanges();
    ASSERT_EQ(coreNow("G1"), "A");
    line->gate = Completer<bool>::create();
    core->invalidateAppliedConfig();
    auto restart = controller->setupClashConfig();
    ASSERT_TRUE(waitUntil([&] { return line->waiting; }, 10s));
    // The pick reaches the core that the set-up, begun before it, replaces.
    changes.updateCurrentSelectedMap("G1", "B");
    // The set-up is still held at the gate, so the old core is running and accepts B at once. That
    // success alone proves little: the next core, prepared from the earlier selection, would come
    // up on A if the pick were not carried over.
    EXPECT_TRUE(await(changes.changeProxy("G1", "B")));
    // The member is emptied before the gate is completed, so a read that follows passes straight
    // through. The suspended read holds its own pointer and resumes.
    std::exchange(line->gate, nullptr)->complete(true);
    await(std::move(restart));
    ASSERT_TRUE(core->isInit());

    await(controller->groups().updateGroups());
    EXPECT_EQ(coreNow("G1"), "B");
    EXPECT_EQ(selection().value("G1"), "B");
}

TEST_F(ProxyChange, APickWhileACrashedCoreIsRelaunchedEndsOnThePickedNode)
{
    // The first core gets the crash and, once it is up, the behaviours are replaced, so that the
    // relaunched one is slow to answer instead of crashing too.
    setBehaviours(Json { { "crashAfterSeconds", 1 } });
    start();
    // The relaunched core answers its readiness probe late: the pick lands
    // while no core runs.
    setBehaviours(Json { { "versionDelayMs", 400 } });
    const auto service = core->clashInterface().coreService();
    ASSERT_TRUE(waitUntil([&] { return service->state() != MihomoState::running; }, 10s));
    auto& changes = controller->proxyChanges();
    changes.updateCurrentSelectedMap("G1", "B");
    // With no core running the pick still reports success. It is awaited before the relaunch is
    // waited for, so its outcome cannot hang on the new core being up.
    EXPECT_TRUE(await(changes.changeProxy("G1", "B")));
    // The running state alone would not tell the first core from its successor; the restart count
    // of 1 does.
    ASSERT_TRUE(
        waitUntil([&] { return service->restartCount() == 1 && service->state() == MihomoState::running; }, 15s));

    // Polled, because the relaunched core can be reported as running before the pick has reached
    // it.
    EXPECT_TRUE(waitUntil([&] { return coreNow("G1") == "B"; }, 10s)) << coreNow("G1").toStdString();
    await(controller->groups().updateGroups());
    EXPECT_EQ(selection().value("G1"), "B");
}

TEST_F(ProxyChange, SmartGroupsAreNeverPinned)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    Group smart;
    smart.name = "S";
    smart.type = GroupType::Smart;
    // The group is put straight into the holder, so the test needs no core that serves a smart
    // group.
    holders->get(groupsProvider).setValue({ smart });
    auto& changes = controller->proxyChanges();
    changes.updateCurrentSelectedMap("S", "A");
    EXPECT_FALSE(selection().contains("S"));
    // Both halves must refuse: the record stays without S and the push returns false.
    EXPECT_FALSE(await(changes.changeProxy("S", "A")));
    EXPECT_FALSE(core->isInit());
}

TEST_F(ProxyChange, ModesAndCurrentGroup)
{
    storeProfile(QStringLiteral("1"), profileYaml());
    makeController();
    auto& changes = controller->proxyChanges();
    const auto mode = [&] { return global->config().patchClashConfig.mode; };

    changes.updateCurrentGroupName("Proxy");
    changes.changeMode(Mode::rule);
    // In rule mode the name set before is returned; in global mode the answer is GLOBAL, whatever
    // name was set.
    EXPECT_EQ(changes.getCurrentGroupName(), "Proxy");
    changes.changeMode(Mode::global);
    EXPECT_EQ(mode(), Mode::global);
    EXPECT_EQ(changes.getCurrentGroupName(), "GLOBAL");

    // Starting from global, three steps lead back to global, and the fourth shows that direct is
    // the mode after it.
    const Mode start = mode();
    for (int i = 0; i < 3; ++i)
        changes.updateMode();
    EXPECT_EQ(mode(), start);
    changes.updateMode();
    EXPECT_EQ(mode(), Mode::direct);
    spin(50ms); // the background pushes end (no core runs)
}

TEST(ProxySort, DelaysUnknownAndFailedComeLast)
{
    QList<Proxy> proxies;
    for (const char* name : { "unknown", "slow", "failed", "fast", "testing" }) {
        Proxy p;
        p.name = name;
        proxies.append(p);
    }
    // "unknown" is left out on purpose, so the lambda returns no value for it, which is a
    // different case from the -1 of "failed".
    const QHash<QString, int> delays { { "slow", 120 }, { "failed", -1 }, { "fast", 80 }, { "testing", 0 } };
    const auto sorted = ProxyChanges::sortOfDelay(proxies, [&](const Proxy& p) -> std::optional<int> {
        return delays.contains(p.name) ? std::optional(delays.value(p.name)) : std::nullopt;
    });
    QStringList names;
    for (const Proxy& p : sorted)
        names.append(p.name);
    // A delay of 0, a test still under way, sorts as a plain number: 0, 80, 120 gives testing,
    // fast, slow.
    EXPECT_EQ(names.mid(0, 3), (QStringList { "testing", "fast", "slow" }));
    // The order between the two last names is not fixed, so they are compared as a set.
    EXPECT_EQ(QSet<QString>(names.begin() + 3, names.end()), (QSet<QString> { "unknown", "failed" }));

    QList<Proxy> named;
    for (const char* name : { "b", "A", "c" }) {
        Proxy p;
        p.name = name;
        named.append(p);
    }
    QStringList byName;
    for (const Proxy& p : ProxyChanges::sortOfName(named))
        byName.append(p.name);
    // Only the first name is checked. "A" precedes "b" and "c" whether or not case counts, so this
    // holds for either kind of comparison.
    EXPECT_EQ(byName.first(), "A");
}

} // namespace
