// What the running client hands the session: delay tests against the core,
// the groups' member names, clearing groups and delays, and the reset of a
// local profile at sign-out.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "account/session/session_services.h"
#include "app/boot/session_hooks.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"

namespace kestivo::test {

namespace {

// The session starts out as an empty set of services, which serveSessionFromController fills from
// the controller. The tests call only the session and then look at the holders to see what arrived
// there.
class SessionServing : public ControllerFixture {
protected:
    void SetUp() override
    {
        makeController();
        served = serveSessionFromController(session, *controller);
    }
    // The registrations are dropped while the fixture's controller, which they were made from,
    // still exists.
    void TearDown() override { served.clear(); }

    account::SessionServices session;
    HookRegistrations served;
};

} // namespace

TEST_F(SessionServing, DelayTestRecordsEachNodeOnceAgainstTheRunningCore)
{
    SubscriptionPanel answering;
    const QString testUrl = answering.url(QStringLiteral("probe"));
    // The test address points at the local panel, so measuring a delay needs no outside server.
    // The same address is the key under which the results are looked up below.
    holders->get(appConfigProvider).updateConfig([&](const Config& config) {
        return config.copyWith([&](Config& c) { c.appSetting.testUrl = testUrl; });
    });
    useFreeMixedPort();
    storeProfile(QStringLiteral("p"), profileYaml());
    await(controller->applyProfile(true));
    ASSERT_TRUE(core->isInit());
    // The names are waited for, since the groups may reach the session after applyProfile has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return !session.groupProxyNames().isEmpty(); }));
    const QStringList names = session.groupProxyNames();
    EXPECT_TRUE(names.contains("A") && names.contains("B")) << names.join(", ").toStdString();

    // A is named twice and "missing" is in no group: four names must give three entries, with -1
    // for the node that cannot be tested.
    await(session.delayTest({ "A", "B", "A", "missing" }));
    const auto delays = holders->get(delayDataSourceProvider).state().value(testUrl);
    ASSERT_EQ(delays.size(), 3);
    // No value, 0 and -1 all fail this check; only a measured delay passes.
    EXPECT_GT(delays.value("A").value_or(0), 0);
    EXPECT_GT(delays.value("B").value_or(0), 0);
    EXPECT_EQ(delays.value("missing"), -1);

    session.clearGroupsAndDelays();
    EXPECT_TRUE(session.groupProxyNames().isEmpty());
    EXPECT_TRUE(holders->get(delayDataSourceProvider).state().isEmpty());
}

TEST_F(SessionServing, ResettingALocalProfileKeepsItButForgetsTheAccountsTraces)
{
    storeProfile(QStringLiteral("p"), profileYaml());
    // Plants the traces the reset has to remove: update time, traffic and a picked node.
    holders->get(profilesProvider).updateProfile(QStringLiteral("p"), [](const Profile& p) {
        return p.copyWith([](Profile& q) {
            q.lastUpdateDate = DateTime::now();
            q.subscriptionInfo = SubscriptionInfo { 1, 2, 3, 1900000000 };
            q.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("A"));
        });
    });
    const auto traffic = session.currentProfileTraffic();
    ASSERT_TRUE(traffic);
    // The third and fourth numbers given above, 3 and 1900000000, come back as total and expiry.
    EXPECT_EQ(traffic->total, 3);
    EXPECT_EQ(traffic->expire, 1900000000);

    await(session.resetLocalProfile(QStringLiteral("p")));
    const QList<Profile> profiles = holders->get(profilesProvider).state();
    ASSERT_EQ(profiles.size(), 1);
    // The profile itself survives under its id; only the planted fields are emptied.
    EXPECT_EQ(profiles.first().id, QStringLiteral("p"));
    EXPECT_FALSE(profiles.first().lastUpdateDate);
    EXPECT_FALSE(profiles.first().subscriptionInfo);
    EXPECT_TRUE(profiles.first().selectedMap.isEmpty());
    EXPECT_FALSE(session.currentProfileTraffic());
}

} // namespace kestivo::test
