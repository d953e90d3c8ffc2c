/*
 * Checks that reports of failing nodes lead to a fresh download of the current subscription as
 * long as the wiring exists. The set-up points the stored profile at a panel token, then creates
 * the wiring over the controller, holders, router and store. The tests report to the shared
 * node-change watcher and count the panel's downloads to see whether a pull took place.
 */
#include "app/boot/subscription_wiring.h"
#include "controller_fixture.h"
#include "subscription/node_change_watcher.h"
#include "subscription/subscription_guard_service.h"
#include "subscription_panel_fixture.h"
#include "support/async_test.h"
#include "ui/router.h"

#include "common/build_values.h"
#include "common/storage/key_value_store.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/profiles.h"

namespace kestivo::test {

namespace {

class SubscriptionWiringTest : public ControllerFixture {
protected:
    void SetUp() override
    {
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("wiring-test-key"));
        makeController();
        useFreeMixedPort();
        storeProfile(QStringLiteral("p"), profileYaml());
        panel.preset(QStringLiteral("own"), "changed");
        holders->get(appConfigProvider).updateConfig([&](const Config& config) {
            // The profile has to be stored before this, or there would be no entry 0. The address
            // is known only at run time, since it contains the panel's port.
            return config.copyWith([&](Config& c) { c.profiles[0].url = panel.url(QStringLiteral("own")); });
        });
        // The watcher is shared by the whole process, so it is reset before the wiring is made and
        // again after it is gone.
        subscription::nodeChangeWatcher().reset();
        router = std::make_unique<Router>(nullptr);
        wiring = std::make_unique<SubscriptionWiring>(*controller, *holders, *router, store);
    }
    void TearDown() override
    {
        // The wiring was given references to the router and the controller, so it goes first,
        // while both still exist.
        wiring.reset();
        subscription::nodeChangeWatcher().reset();
    }

    SubscriptionPanel panel;
    std::unique_ptr<Router> router;
    std::unique_ptr<SubscriptionWiring> wiring;
};

} // namespace

TEST_F(SubscriptionWiringTest, FailingNodesPullTheCurrentSubscriptionOncePerCooldown)
{
    EXPECT_TRUE(await(subscription::nodeChangeWatcher().onNodesFailing(QStringLiteral("all nodes timed out"))));
    EXPECT_EQ(panel.downloads(QStringLiteral("own")), 1);
    const Profile current = holders->get(profilesProvider).state().first();
    EXPECT_TRUE(current.lastUpdateDate);

    // The second report comes right after the first and falls within the cooldown: it returns
    // false and the count stays at 1.
    EXPECT_FALSE(await(subscription::nodeChangeWatcher().onNodesFailing(QStringLiteral("again"))));
    EXPECT_EQ(panel.downloads(QStringLiteral("own")), 1);
}

TEST_F(SubscriptionWiringTest, GoneWiringLeavesTheWatcherWithoutNeighbours)
{
    wiring.reset();
    EXPECT_FALSE(await(subscription::nodeChangeWatcher().onNodesFailing(QStringLiteral("after teardown"))));
    EXPECT_EQ(panel.downloads(QStringLiteral("own")), 0);
}

} // namespace kestivo::test
