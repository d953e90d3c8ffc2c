/*
 * Writes to source holders such as the groups, the run time or the core config patch, then checks
 * the values that selector providers derive from them. The test class builds on StateFixture, so
 * each test gets its own container and controller and starts from the fallback configuration.
 * Control goes one way: a write to a source, then a read through holders->use. Several tests keep
 * the used holder and read it again after further writes, which shows that the derived value
 * follows its sources. Others count callbacks from reactive::watch, to show which writes reach a
 * listener and which are absorbed.
 */
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "state/holders/profiles.h"
#include "state/holders/proxy_selectors.h"
#include "state_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

using namespace kestivo;
using kestivo::test::await;

namespace {

// Builds a group whose members are all given type ss, even a member that names another group, so
// nesting is expressed by the name alone. The current pick and the hidden flag stay unset unless
// passed, which differs from an explicit false.
Group group(const QString& name, GroupType type, QStringList members, std::optional<QString> now = std::nullopt,
            std::optional<bool> hidden = std::nullopt)
{
    Group g;
    g.name = name;
    g.type = type;
    for (const auto& m : members)
        g.all.append(Proxy { m, QStringLiteral("ss"), std::nullopt });
    g.now = std::move(now);
    g.hidden = hidden;
    return g;
}

class Selectors : public test::StateFixture {
protected:
    void setMode(Mode mode)
    {
        holders->get(patchClashConfigProvider).updateState([mode](ClashConfig p) {
            p.mode = mode;
            return p;
        });
    }
    // Stores the picks under the fixed profile id "p" and makes that profile current. A second
    // call in the same test uses the same id, so its picks take the place of the earlier ones.
    void selectInCurrentProfile(OrderedMap<QString, QString> picks)
    {
        Profile p;
        p.id = QStringLiteral("p");
        p.selectedMap = std::move(picks);
        holders->get(profilesProvider).setProfile(p);
        holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    }
};

} // namespace

// The run time and the traffic change every second while the proxy runs. Listeners of proxy and
// tray state must hear about the start but not about each tick.
TEST_F(Selectors, TheTickLeavesProxyAndTrayStateAlone)
{
    int proxyChanges = 0;
    int trayChanges = 0;
    auto proxy = reactive::watch(holders->use(proxyStateProvider), [&](auto&, auto&) { ++proxyChanges; });
    auto tray = reactive::watch(holders->use(trayStateProvider), [&](auto&, auto&) { ++trayChanges; });
    auto& runTime = holders->get(runTimeProvider);
    // Going from no run time to zero is the one change that counts, because zero already means
    // started. Both watchers fire once here.
    runTime.setValue(0);
    EXPECT_EQ(proxyChanges, 1);
    EXPECT_EQ(trayChanges, 1);
    // Four ticks, with run times from 1000 to 4000, each followed by a traffic sample. The
    // counters must still be 1 afterwards.
    for (int second = 1; second < 5; ++second) {
        runTime.setValue(second * 1000);
        holders->get(trafficsProvider).add(Traffic(second, second));
    }
    EXPECT_EQ(proxyChanges, 1);
    EXPECT_EQ(trayChanges, 1);
    EXPECT_TRUE(holders->use(proxyStateProvider)->get().isStart);
}

// GLOBAL is listed in global mode and left out in rule mode, the hidden group H appears in none of
// the modes, and direct mode lists nothing.
TEST_F(Selectors, GroupsPerMode)
{
    holders->get(groupsProvider)
        .setValue({ group("GLOBAL", GroupType::Selector, { "A" }), group("A", GroupType::Selector, { "n1" }),
                    group("H", GroupType::Selector, { "n1" }, std::nullopt, true) });
    auto names = holders->use(groupNamesStateProvider);
    const QList<std::pair<Mode, QStringList>> cases { { Mode::rule, { "A" } },
                                                      { Mode::global, { "GLOBAL", "A" } },
                                                      { Mode::direct, {} } };
    // The names holder was taken before the loop, so a right answer in each round proves that it
    // follows the mode. The tray must offer the same number of groups.
    for (const auto& [mode, expected] : cases) {
        setMode(mode);
        EXPECT_EQ(names->get().groupNames, expected) << enumName(mode).toStdString();
        EXPECT_EQ(holders->use(trayStateProvider)->get().groups.size(), expected.size());
    }
    // The loop leaves the mode at direct. Group A then shows no proxies although it has the member
    // n1, while its type can still be read.
    EXPECT_TRUE(holders->use(proxyGroupSelectorStateProvider, QStringLiteral("A"))->get().proxies.isEmpty());
    EXPECT_EQ(holders->use(proxyGroupSelectorStateProvider, QStringLiteral("A"))->get().groupType, GroupType::Selector);
}

// In the GLOBAL list, DIRECT, REJECT and the __zuvi_api_1__ entry are dropped, leaving HK-01. An
// ordinary group keeps its DIRECT entry.
TEST_F(Selectors, GlobalListsNoBuiltInsAndSearchIgnoresCase)
{
    setMode(Mode::global);
    holders->get(groupsProvider)
        .setValue({ group("GLOBAL", GroupType::Selector, { "DIRECT", "REJECT", "HK-01", "__zuvi_api_1__" }),
                    group("B", GroupType::Selector, { "DIRECT", "hk-02", "JP" }) });
    auto names = [](const ProxyGroupSelectorState& s) {
        QStringList out;
        for (const auto& p : s.proxies)
            out.append(p.name);
        return out;
    };
    EXPECT_EQ(names(holders->use(proxyGroupSelectorStateProvider, QStringLiteral("GLOBAL"))->get()),
              QStringList { "HK-01" });
    EXPECT_EQ(names(holders->use(proxyGroupSelectorStateProvider, QStringLiteral("B"))->get()),
              (QStringList { "DIRECT", "hk-02", "JP" }));
    // The upper-case query matches hk-02 and filters out DIRECT and JP.
    holders->get(proxiesQueryProvider).setValue(QStringLiteral("HK"));
    EXPECT_EQ(names(holders->use(proxyGroupSelectorStateProvider, QStringLiteral("B"))->get()),
              QStringList { "hk-02" });
}

// A positive delay is scaled by 0.7 to a whole number and does not drop to 0: 100 gives 70, 2
// gives 1.4 and shows 1, and 1 gives 0.7 and still shows 1. Zero, -1 and a missing value pass
// through unchanged, since scaling them would blur their separate meanings.
TEST_F(Selectors, DelaysAreShownAtSeventyPercent)
{
    const QList<std::pair<std::optional<int>, std::optional<int>>> cases {
        { 1, 1 }, { 2, 1 }, { 100, 70 }, { 0, 0 }, { -1, -1 }, { std::nullopt, std::nullopt }
    };
    const QString url = global->config().appSetting.testUrl;
    // The key names a different address from the one the delays are stored under. The values are
    // found all the same, so the address in the settings decides the lookup here.
    auto delay = holders->use(getDelayProvider, std::pair<QString, std::optional<QString>> { "n", "http://other" });
    for (const auto& [measured, shown] : cases) {
        holders->get(delayDataSourceProvider).setDelay({ "n", url, measured });
        EXPECT_EQ(delay->get(), shown);
    }
    EXPECT_EQ(
        holders->use(getDelayProvider, std::pair<QString, std::optional<QString>> { "absent", std::nullopt })->get(),
        std::nullopt);
}

// The width sets a base count and the layout shifts it: at width 1000 standard gives 4 and tight
// gives 5, and at width 0 standard still gives 2 and loose 1.
TEST_F(Selectors, ColumnsByWidthAndLayout)
{
    struct Case {
        double width;
        ProxiesLayout layout;
        int columns;
    };
    for (const auto& c : QList<Case> { { 0, ProxiesLayout::standard, 2 },
                                       { 0, ProxiesLayout::loose, 1 },
                                       { 600, ProxiesLayout::loose, 1 },
                                       { 1000, ProxiesLayout::standard, 4 },
                                       { 1000, ProxiesLayout::tight, 5 } })
        EXPECT_EQ(proxiesColumns(c.width, c.layout), c.columns) << c.width;
    // The provider takes its width from the view size, so 1000 must give the same 4 as the
    // standard row above.
    holders->get(viewSizeProvider).setValue({ 1000, 500 });
    EXPECT_EQ(holders->use(getProxiesColumnsProvider)->get(), 4);
}

// A card shows the node at the end of the chain of picks. A name that is no group stands for
// itself, and an empty name stays empty.
TEST_F(Selectors, NestedPicksResolveAndCyclesStop)
{
    holders->get(groupsProvider)
        .setValue({ group("A", GroupType::Selector, { "B", "x" }), group("B", GroupType::Selector, { "N", "A" }),
                    group("U", GroupType::URLTest, { "N", "M" }, QStringLiteral("M")),
                    group("S", GroupType::Smart, { "N" }, QStringLiteral("gone")) });
    // A leads to B and B to N, so the card of A shows N. For the URLTest group U the profile's
    // pick N loses to the group's own current value M.
    selectInCurrentProfile({ { "A", "B" }, { "B", "N" }, { "U", "N" } });
    auto card
        = [&](const char* name) { return holders->use(getProxyCardStateProvider, QString(name))->get().proxyName; };
    EXPECT_EQ(card("A"), QStringLiteral("N"));
    EXPECT_EQ(card("U"), QStringLiteral("M"));
    EXPECT_EQ(card("plain"), QStringLiteral("plain"));
    EXPECT_EQ(card(""), QString());
    // A now picks B and B picks A. Resolution has to end instead of looping, and it comes back to
    // A.
    selectInCurrentProfile({ { "A", "B" }, { "B", "A" } });
    EXPECT_EQ(card("A"), QStringLiteral("A"));

    // A plain node is described by its type and a URLTest group by its type and current node. A
    // Smart group shows a fixed text in place of its current value, here "gone", which is not
    // among its members.
    auto desc = [&](const char* name, const char* type) {
        return holders->use(getProxyDescProvider, std::pair<QString, QString> { name, type })->get();
    };
    EXPECT_EQ(desc("n", "ss"), QStringLiteral("ss"));
    EXPECT_EQ(desc("U", "URLTest"), QStringLiteral("URLTest(M)"));
    EXPECT_EQ(desc("S", "Smart"), QStringLiteral("Smart(") + appLocalizations().text("smartPerConnection") + u')');
}

// ShownDelays takes a snapshot for many names at once. It must give the same answer as the
// per-name delay selector for groups, nodes and unknown names.
TEST_F(Selectors, ShownDelaysReadOnceAgreeWithTheSelectorOfEachNode)
{
    holders->get(groupsProvider)
        .setValue({ group("A", GroupType::Selector, { "B", "x" }), group("B", GroupType::Selector, { "N", "A" }),
                    group("U", GroupType::URLTest, { "N", "M" }, QStringLiteral("M")) });
    selectInCurrentProfile({ { "A", "B" }, { "B", "N" } });
    const QString url = global->config().appSetting.testUrl;
    auto& delays = holders->get(delayDataSourceProvider);
    delays.setDelay({ "N", url, 200 });
    delays.setDelay({ "M", url, -1 });
    delays.setDelay({ "x", url, 0 });
    // Node x has a second delay under another address, so a snapshot that mixed up addresses would
    // disagree with the selector.
    delays.setDelay({ "x", QStringLiteral("http://elsewhere"), 50 });

    // The snapshot is given an address of its own while the selectors below get none, and the
    // results must still agree.
    const ShownDelays shown = ShownDelays::current(*holders, QStringLiteral("http://group-own"));
    for (const char* name : { "A", "B", "U", "N", "M", "x", "absent" }) {
        const auto selector = holders->use(getDelayProvider, std::pair<QString, std::optional<QString>> { name, {} });
        EXPECT_EQ(shown.of(name), selector->get()) << name;
    }
    // A resolves through B to N, whose 200 is shown as 200 * 0.7 = 140. U resolves to M and passes
    // its -1 on unscaled.
    EXPECT_EQ(shown.of("A"), 140);
    EXPECT_EQ(shown.of("U"), -1);
    EXPECT_EQ(shown.groupNames(), (QSet<QString> { "A", "B", "U" }));
}

// With the system proxy setting off, the proxy state still turns it on while tun is enabled and
// has fallen back. Neither condition is enough alone.
TEST_F(Selectors, SystemProxyFollowsTheTunFallback)
{
    holders->get(networkSettingProvider).updateState([](NetworkProps n) {
        n.systemProxy = false;
        return n;
    });
    auto proxy = holders->use(proxyStateProvider);
    auto& fallback = holders->get(tunFallbackProvider);
    auto setTun = [&](bool on) {
        holders->get(patchClashConfigProvider).updateState([on](ClashConfig p) {
            p.tun.enable = on;
            return p;
        });
    };
    setTun(true);
    EXPECT_FALSE(proxy->get().systemProxy);
    fallback.onFallback(true);
    EXPECT_TRUE(proxy->get().systemProxy);
    setTun(false);
    EXPECT_FALSE(proxy->get().systemProxy);

    // The toast count covers the whole test, including the first onFallback(true) above. Repeating
    // true adds nothing, and going to false and back to true adds the second toast.
    fallback.onFallback(true);
    fallback.onFallback(false);
    fallback.onFallback(true);
    EXPECT_EQ(controller->toasts.size(), 2);
    EXPECT_TRUE(fallback.state());
}

TEST_F(Selectors, CoreStateNeedSetupAndTray)
{
    EXPECT_EQ(holders->use(coreStateProvider)->get().currentProfileName, QString());
    selectInCurrentProfile({});
    // The profile was saved without a label, so its id serves as the name.
    EXPECT_EQ(holders->use(coreStateProvider)->get().currentProfileName, QStringLiteral("p"));
    EXPECT_TRUE(holders->use(selectedMapProvider)->get().isEmpty());

    int setupChanges = 0;
    auto sub = reactive::watch(holders->use(needSetupProvider), [&](auto&, auto&) { ++setupChanges; });
    // Flipping a DNS field before overrideDns is turned on must not ask for a new setup. Turning
    // the override on does, once.
    holders->get(patchClashConfigProvider).updateState([](ClashConfig p) {
        p.dns.ipv6 = !p.dns.ipv6;
        return p;
    });
    EXPECT_EQ(setupChanges, 0);
    holders->get(appConfigProvider).updateConfig([](Config c) {
        c.overrideDns = true;
        return c;
    });
    EXPECT_EQ(setupChanges, 1);

    holders->get(themeSettingProvider).updateState([](ThemeProps t) {
        t.themeMode = ThemeMode::system;
        return t;
    });
    // When the theme follows the system, the tray state carries no brightness of its own.
    EXPECT_EQ(holders->use(trayStateProvider)->get().brightness, std::nullopt);
    EXPECT_EQ(holders->use(genColorSchemeProvider, Brightness::dark)->get().seed, 0xFF29C9F2);
    EXPECT_TRUE(holders->use(moreToolsSelectorStateProvider)->get().navigationItems.isEmpty());
}

TEST_F(Selectors, DeveloperModeIsStoredInItsOwnFlag)
{
    auto& dev = holders->get(devModeProvider);
    ASSERT_TRUE(test::waitUntil([&] { return true; }));
    EXPECT_FALSE(dev.state());
    // Disabling a mode that was never enabled must not leave a key behind, and enabling twice ends
    // in the same stored value as enabling once.
    await(dev.disable());
    EXPECT_FALSE(store->containsKey(QStringLiteral("developer_mode")));
    await(dev.enable());
    await(dev.enable());
    EXPECT_EQ(store->getBool(QStringLiteral("developer_mode")), true);
    // A second notifier over the same preferences stands for a restart. Its state may arrive after
    // creation, so the test waits for it.
    auto reloaded = DevModeNotifier::create(*prefs);
    EXPECT_TRUE(test::waitUntil([&] { return reloaded->state(); }));
}
