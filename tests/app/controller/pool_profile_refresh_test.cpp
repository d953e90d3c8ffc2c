// A status change re-downloads the current subscription through the
// subscribe-address pool against the stand-in panel; when the pool has
// nothing usable, the profile's own address is updated instead.

#include "controller_fixture.h"
#include "subscription_panel_fixture.h"

#include "app/profiles/pool_profile_refresh.h"
#include "common/build_values.h"
#include "common/storage/key_value_store.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"

#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Refreshes the current profile through a pool holding one panel address, while the profile itself
// points at another address on the same panel. The panel counts downloads per token, which shows
// whether the pool or the profile's own address was used. The stored profile is then read back to
// see which address it ended up with.
class PoolProfileRefresh : public ControllerFixture {
protected:
    void SetUp() override
    {
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("pool-refresh-test-key"));
        makeController();
        storeProfile(QStringLiteral("p"), profileYaml());
        panel.preset(QStringLiteral("own"), "nodes");
        setOwnUrl(panel.url(QStringLiteral("own")));
    }

    // Edits the first profile in the configuration, so a profile must have been stored before this
    // is called.
    void setOwnUrl(const QString& url)
    {
        holders->get(appConfigProvider).updateConfig([&](const Config& config) {
            return config.copyWith([&](Config& c) { c.profiles[0].url = url; });
        });
    }

    // The fixed address list is empty, so the address can come just from the discovery coroutine.
    // It is captured by value because the pool outlives this call, and the 5 ms pause keeps
    // repeated discovery short.
    std::shared_ptr<subscription::SubscribeUrlPool> pool(const QString& address)
    {
        subscription::SubscribeUrlPool::Timings timings;
        timings.discoveryPause = std::chrono::milliseconds(5);
        auto made = std::make_shared<subscription::SubscribeUrlPool>(
            KeyValueStore::open(dir.filePath(QStringLiteral("pool.json"))), [] { return QStringList(); },
            [address]() -> QCoro::Task<QString> { co_return address; }, timings);
        // Waits for the saved state to be read before the pool is handed out.
        await(made->load());
        return made;
    }

    Profile current() const { return holders->get(profilesProvider).state().first(); }

    QTemporaryDir dir;
    SubscriptionPanel panel;
};

} // namespace

TEST_F(PoolProfileRefresh, StoresWhatThePoolDelivered)
{
    // The user info carries the quota and expiry that must turn up in the profile's subscription
    // info: total 300 and expire 1900000000.
    panel.set(QStringLiteral("pooled"),
              Json { { "preset", "changed" },
                     { "userInfo", "upload=1; download=2; total=300; expire=1900000000" },
                     { "fileName", "pooled.yaml" } });
    await(refreshCurrentProfileFromPool(*controller, pool(panel.url(QStringLiteral("pooled"))), std::nullopt));

    EXPECT_EQ(panel.downloads(QStringLiteral("pooled")), 1);
    EXPECT_EQ(panel.downloads(QStringLiteral("own")), 0);
    const Profile p = current();
    // The profile takes over the address that delivered, replacing its own.
    EXPECT_EQ(p.url, panel.url(QStringLiteral("pooled")));
    // The label does not follow the delivered file name, pooled.yaml.
    EXPECT_EQ(p.label, QStringLiteral("fixture"));
    ASSERT_TRUE(p.subscriptionInfo);
    EXPECT_EQ(p.subscriptionInfo->total, 300);
    EXPECT_EQ(p.subscriptionInfo->expire, 1900000000);
    EXPECT_TRUE(p.lastUpdateDate);
}

TEST_F(PoolProfileRefresh, FallsBackToTheProfilesOwnAddress)
{
    // The pool address does answer, but with a body that is not accepted, so a finished download
    // alone must not end the refresh.
    panel.preset(QStringLiteral("pooled"), "no-nodes");
    await(refreshCurrentProfileFromPool(*controller, pool(panel.url(QStringLiteral("pooled"))), std::nullopt));

    // The pool may try its address more than once, so just a lower bound is checked; the fallback
    // must download exactly once.
    EXPECT_GE(panel.downloads(QStringLiteral("pooled")), 1);
    EXPECT_EQ(panel.downloads(QStringLiteral("own")), 1);
    // An address whose content was refused must not replace the profile's own.
    EXPECT_EQ(current().url, panel.url(QStringLiteral("own")));
}
