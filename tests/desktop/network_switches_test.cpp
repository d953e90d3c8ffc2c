/*
 * Checks the stored switches for QUIC blocking and LAN bypass, and what they do to a pipeline
 * build. A switch starts with its default, takes the stored value when load is called and can work
 * without a store. The bypass routes are compared as one ordered list. The last test joins the
 * switches in a NetworkEnvironment, builds a profile through the pipeline and reads back from
 * QuicBlock what the build put in force.
 */
#include "desktop/ipv6_probe.h"
#include "desktop/lan_bypass.h"
#include "desktop/network_environment_hooks.h"
#include "desktop/quic_block.h"

#include "../pipeline/clash_fixture.h"
#include "state/preferences.h"
#include "support/async_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// The file is inside dir, so dir must be built first and removed last. Preferences objects made
// here share the one store.
struct StoredPreferences {
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
    Preferences prefs { store };
    /// The same file as a later run of the application sees it.
    /// As a restart reads them: the file read again (a file has one store).
    Preferences reopened()
    {
        store->reload();
        return Preferences(store);
    }
};

TEST(QuicBlock, StoredKeysDecideTheModeNewKeyFirst)
{
    StoredPreferences p;
    QuicBlock fresh(p.prefs);
    await(fresh.load());
    EXPECT_EQ(fresh.mode(), QuicBlockMode::block) << "nothing stored";

    await(p.prefs.setFlag(QuicBlock::kLegacyKey, false));
    QuicBlock legacy(p.prefs);
    await(legacy.load());
    // Only the older flag is stored at this point, and false in it reads as allow.
    EXPECT_EQ(legacy.mode(), QuicBlockMode::allow);
    await(legacy.set(QuicBlockMode::followProfile));
    // Choosing a mode does not say what is in force; effective stays empty until a pipeline has
    // been built.
    EXPECT_FALSE(legacy.effective());

    auto again = p.reopened();
    QuicBlock restarted(again);
    await(restarted.load());
    // The older flag was stored first as false and alone read as allow, so this result shows that
    // the newer key is preferred.
    EXPECT_EQ(restarted.mode(), QuicBlockMode::followProfile);

    // A text in other letter case names no member; the older key is not read.
    await(again.setStringValue(QuicBlock::kModeKey, QStringLiteral("Block")));
    QuicBlock oddCase(again);
    await(oddCase.load());
    EXPECT_EQ(oddCase.mode(), QuicBlockMode::block);
}

TEST(QuicBlock, WithoutAStoreTheDefaultsHold)
{
    Preferences none { nullptr };
    QuicBlock quic(none);
    await(quic.load());
    EXPECT_EQ(quic.mode(), QuicBlockMode::block);
    await(quic.set(QuicBlockMode::allow));
    // With nowhere to save it, the choice still holds in memory for this object.
    EXPECT_EQ(quic.mode(), QuicBlockMode::allow);
    LanBypass lan(none);
    await(lan.load());
    EXPECT_TRUE(lan.enabled());
}

TEST(LanBypass, TheStoredSwitchIsRead)
{
    StoredPreferences p;
    await(p.prefs.setFlag(LanBypass::kKey, false));
    LanBypass lan(p.prefs);
    // Until load has run the switch shows its default, even though false is already stored.
    EXPECT_TRUE(lan.enabled());
    await(lan.load());
    EXPECT_FALSE(lan.enabled());
}

TEST(LanBypass, RoutesAreTheComplementOfThePrivateRangesThenTheFixedFour)
{
    const QStringList expected {
        "0.0.0.0/5",      "8.0.0.0/7",      "11.0.0.0/8",           "12.0.0.0/6",     "16.0.0.0/4",
        "32.0.0.0/3",     "64.0.0.0/3",     "96.0.0.0/6",           "100.0.0.0/10",   "100.128.0.0/9",
        "101.0.0.0/8",    "102.0.0.0/7",    "104.0.0.0/5",          "112.0.0.0/5",    "120.0.0.0/6",
        "124.0.0.0/7",    "126.0.0.0/8",    "128.0.0.0/3",          "160.0.0.0/5",    "168.0.0.0/8",
        "169.0.0.0/9",    "169.128.0.0/10", "169.192.0.0/11",       "169.224.0.0/12", "169.240.0.0/13",
        "169.248.0.0/14", "169.252.0.0/15", "169.255.0.0/16",       "170.0.0.0/7",    "172.0.0.0/12",
        "172.32.0.0/11",  "172.64.0.0/10",  "172.128.0.0/9",        "173.0.0.0/8",    "174.0.0.0/7",
        "176.0.0.0/4",    "192.0.0.0/9",    "192.128.0.0/11",       "192.160.0.0/13", "192.169.0.0/16",
        "192.170.0.0/15", "192.172.0.0/14", "192.176.0.0/12",       "192.192.0.0/10", "193.0.0.0/8",
        "194.0.0.0/7",    "196.0.0.0/6",    "200.0.0.0/5",          "208.0.0.0/4",    "172.19.0.0/30",
        "2000::/3",       "64:ff9b::/96",   "fdfe:dcba:9876::/126",
    };
    EXPECT_EQ(lanBypassRoutes(), expected);
}

TEST(QuicBlock, EachPipelineBuildPublishesWhatItPutInForce)
{
    PipelineHarness h;
    // The profile already rejects UDP to port 443, the port QUIC uses, through a rule of its own.
    h.writeProfile("p1",
                   "proxies: [{name: A, type: socks5, server: a, port: 1}]\n"
                   "rules: ['AND,((NETWORK,UDP),(DST-PORT,443)),REJECT', 'MATCH,A']\n");
    Preferences none { nullptr };
    QuicBlock quic(none);
    LanBypass lan(none);
    Ipv6AutoEnable ipv6(none);
    Ipv6Probe probe;
    NetworkEnvironment environment { quic, lan, ipv6, probe };
    PipelineServices services { .network = environment.pipelineNetwork() };
    services.homeDir = h.home.path();
    services.profileReader = h.reader;
    services.boardConfig = h.board;
    services.log = h.log.fn();
    ClashSetupPipeline pipeline(services);
    // Because of that rule, block and followProfile both report the profile as the one that
    // blocks. With allow the result is notBlocked although the profile carries the rule.
    const struct {
        QuicBlockMode mode;
        QuicEffective effective;
    } cases[] = {
        { QuicBlockMode::block, QuicEffective::blockedByProfile },
        { QuicBlockMode::allow, QuicEffective::notBlocked },
        { QuicBlockMode::followProfile, QuicEffective::blockedByProfile },
    };
    for (const auto& c : cases) {
        await(quic.set(c.mode));
        // Setting a mode discards the result of the previous build, so an old answer cannot be
        // taken for the new mode.
        EXPECT_FALSE(quic.effective());
        await(pipeline.getSetupParams(h.configWith("p1"), {}));
        EXPECT_EQ(quic.effective(), c.effective) << enumName(c.mode).toStdString();
    }
}

} // namespace
