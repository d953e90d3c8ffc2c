// The user's own nodes and chains over the real pipeline, controller and
// stand-in core: what the store holds reaches the document the core runs,
// and an edit through the chain state leaves the core's selector on the
// chain.

#include "app/chains/proxy_chain_wiring.h"
#include "app/controller/controller_fixture.h"
#include "common/json_reader.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_state_notifier.h"
#include "support/async_test.h"
#include "views/chains/node_picker_model.h"

#include <QFile>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Each test writes its profile and chain store under the fixture's home first, then builds and
// starts the controller, and finally reads results back from the written document or from the core
// itself. Reading both sides shows that the core accepted what was generated.
class ProxyChainCore : public ControllerFixture {
protected:
    void SetUp() override
    {
        // Generated names such as "A (Custom)" and "🔗 Proxy Chain" depend on the loaded language,
        // and the tests compare them literally.
        AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt });
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        // Stands in for the controller's refresher: it asks the core for its groups and publishes
        // them to groupsProvider. It has to be set before makeController, and a test that wants
        // the controller's own refresher clears it first.
        services.updateGroups = [this]() -> QCoro::Task<> {
            const QList<Group> groups = co_await core->getProxiesGroups();
            holders->get(groupsProvider).setValue(groups);
        };
    }
    // One test switches to Chinese; loading English again keeps that from reaching whatever runs
    // next in the process.
    void TearDown() override { AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt }); }

    // Reads the file afresh on each call, so a result describes the configuration only as of that
    // moment. A failed open is recorded as a test failure, but the function still goes on to parse
    // the empty text.
    Json runningDocument() const
    {
        QFile file(home + QStringLiteral("/running_config.yaml"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return readJson(file.readAll().toStdString());
    }
    // Returns a pointer into the given document, or null when no proxy has the name. The pointer
    // is valid only while that document lives unchanged; a temporary document lasts just to the
    // end of the full expression.
    static const Json* proxyNamed(const Json& document, const std::string& name)
    {
        for (const Json& proxy : document["proxies"])
            if (proxy.value("name", std::string()) == name)
                return &proxy;
        return nullptr;
    }
    // Returns a copy taken at the time of the call. After an edit it must be called again to see
    // the new selection.
    std::optional<Group> coreGroup(const QString& name) { return getGroup(await(core->getProxiesGroups()), name); }

    /// The fixture's profile with a provider whose nodes only a hidden
    /// entry group reaches, and a selector that takes in every node.
    static QByteArray providerProfile()
    {
        // The provider's names are chosen to expose a badly built filter. Cut at its backtick,
        // "HK`.*" would become "HK", which also matches "HK 02", and ".*", which matches
        // everything. The exclude-filter "foo" matches none of the nodes here, so it removes
        // nothing from Everything.
        return QByteArrayLiteral(
            "mode: rule\n"
            "proxies:\n"
            "  - {name: A, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: p}\n"
            "  - {name: B, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: p}\n"
            "proxy-providers:\n"
            "  sub:\n"
            "    type: inline\n"
            "    payload:\n"
            "      - {name: X, type: ss, server: 127.0.0.1, port: 3, cipher: aes-128-gcm, password: p}\n"
            "      - {name: \"HK`.*\", type: ss, server: 127.0.0.1, port: 4, cipher: aes-128-gcm, password: p}\n"
            "      - {name: HK 02, type: ss, server: 127.0.0.1, port: 5, cipher: aes-128-gcm, password: p}\n"
            "proxy-groups:\n"
            "  - {name: Proxy, type: select, proxies: [DIRECT, A, B]}\n"
            "  - {name: Everything, type: select, include-all: true, exclude-filter: foo}\n"
            "rules:\n"
            "  - MATCH,DIRECT\n");
    }
    // A missing group gives an empty list, so a comparison fails with readable names instead of
    // dereferencing an empty optional.
    static QStringList memberNames(const std::optional<Group>& group)
    {
        QStringList names;
        if (group)
            for (const Proxy& proxy : group->all)
                names << proxy.name;
        return names;
    }

    // Shares its name with the profile's A to force a clash; the type socks5 and port 1081 tell
    // the two apart.
    static Json customA() { return Json::parse(R"({"name":"A","type":"socks5","server":"127.0.0.1","port":1081})"); }
    // The counterpart without a clash: no profile node is called Own, so the name can stay as it
    // is.
    static Json customOwn()
    {
        return Json::parse(R"({"name":"Own","type":"socks5","server":"127.0.0.1","port":1081})");
    }
};

TEST_F(ProxyChainCore, StoredNodesAndChainsReachTheCoresDocument)
{
    ProxyChainStore store(home);
    // Saved before the controller starts, because init already builds the document from the store.
    // The chain enters at A and leaves at B, with no label, so it gets the default name.
    await(store.save(ProxyChainData(Json::array({ customA() }), { ChainDef { "A", "B", std::nullopt, 1 } })));
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());

    Json document = runningDocument();
    const Json* custom = proxyNamed(document, "A (Custom)");
    ASSERT_NE(custom, nullptr) << document["proxies"].dump();
    EXPECT_EQ((*custom)["type"], "socks5");
    const Json* chain = proxyNamed(document, "🔗 Proxy Chain");
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ((*chain)["server"], "127.0.0.1");
    EXPECT_EQ((*chain)["port"], 2) << "a copy of the exit";
    EXPECT_EQ((*chain)["dialer-proxy"], "A (Custom)") << "the entry is the user's own A";
    // The chain is put at the front of the main group, ahead of the members the profile lists.
    EXPECT_EQ(document["proxy-groups"][0]["proxies"][0], "🔗 Proxy Chain");
    // The same order is now asked of the running core, which shows that it loaded the document and
    // not just that the file was written.
    const auto proxy = coreGroup(QStringLiteral("Proxy"));
    ASSERT_TRUE(proxy);
    ASSERT_FALSE(proxy->all.isEmpty());
    EXPECT_EQ(proxy->all.first().name, QStringLiteral("🔗 Proxy Chain"));

    AppLocalizations::load(LocaleTag { QStringLiteral("zh"), std::nullopt, QStringLiteral("CN") });
    // Loading a language alone does not touch the written document; the localized names change
    // only when the configuration is built again.
    await(controller->setupClashConfig());
    // This assignment invalidates the custom and chain pointers taken above, so nodes are looked
    // up anew from here on.
    document = runningDocument();
    EXPECT_NE(proxyNamed(document, "A (自建)"), nullptr) << document["proxies"].dump();
    EXPECT_NE(proxyNamed(document, "🔗 链式代理"), nullptr);
}

TEST_F(ProxyChainCore, AnEditLeavesTheMainGroupOnTheChain)
{
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    // Publishes the core's groups before the chain state is created, so that it can find A and B
    // among them.
    await(services.updateGroups());
    ProxyChainNotifier chains(proxyChainPortFor(*controller), std::make_unique<ProxyChainStore>(home));
    // The notifier loads its store asynchronously, so edits wait until the stored data is in
    // place.
    ASSERT_TRUE(waitUntil([&] { return chains.isLoaded(); }));

    await(chains.setEntry(QStringLiteral("A")));
    // With both ends set the chain is complete. The test never selects it explicitly, so the
    // selection seen below results from the edit itself.
    await(chains.setExit(QStringLiteral("B")));
    auto proxy = coreGroup(QStringLiteral("Proxy"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->now, QStringLiteral("🔗 Proxy Chain"));
    EXPECT_EQ((*proxyNamed(runningDocument(), "🔗 Proxy Chain"))["dialer-proxy"], "A");

    // A new label changes the proxy's name in the core, from "🔗 Proxy Chain" to "🔗 Work". A
    // selection held under the old name would point at nothing, so it has to move along with the
    // rename.
    await(chains.setLabel(QStringLiteral("Work")));
    proxy = coreGroup(QStringLiteral("Proxy"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->now, QStringLiteral("🔗 Work")) << "the renamed chain stays selected";
    EXPECT_FALSE(chains.issue());
}

TEST_F(ProxyChainCore, AnEntryTheProviderDroppedIsReportedAfterThreeRefreshes)
{
    // The controller's own groups refresher, as the running program has it.
    services.updateGroups = nullptr;
    ProxyChainStore store(home);
    // The entry comes from the provider and the exit is the user's own node, so dropping A from
    // the profile can only break the entry.
    await(store.save(ProxyChainData(Json::array({ customOwn() }), { ChainDef { "A", "Own", std::nullopt, 1 } })));
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    await(controller->services().updateGroups());
    ProxyChainNotifier chains(proxyChainPortFor(*controller), std::make_unique<ProxyChainStore>(home));
    // Declared after chains and therefore destroyed before it, so the link never outlives the
    // state it refers to.
    const auto follow = chainsFollowGroups(*controller, chains);
    ASSERT_TRUE(waitUntil([&] { return chains.isLoaded(); }));
    // Starts from a clean state: A is still in the profile, so an issue published later must come
    // from the refreshes below.
    ASSERT_FALSE(chains.issue());

    // The provider's subscription no longer lists A; every refresh or
    // reconnect rebuilds the configuration and reads the groups again, and
    // the core reports the same groups each time.
    storeProfile(QStringLiteral("1"),
                 QByteArrayLiteral("mode: rule\n"
                                   "proxies:\n"
                                   "  - {name: B, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, "
                                   "password: p}\n"
                                   "proxy-groups:\n"
                                   "  - {name: Proxy, type: select, proxies: [DIRECT, B]}\n"
                                   "rules:\n"
                                   "  - MATCH,DIRECT\n"));
    // The order matters: the configuration is rebuilt first, so that the groups read afterwards
    // come from the new profile.
    const auto refresh = [&] {
        await(controller->setupClashConfig());
        await(controller->services().updateGroups());
    };
    refresh();
    // Makes sure the chain state has already seen that A is gone. Without this, the missing issue
    // on the next line could merely mean that the change had not arrived.
    ASSERT_FALSE(chains.subscriptionNames().contains(QStringLiteral("A")))
        << chains.subscriptionNames().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(chains.issue()) << "one refresh may catch the provider mid-change";
    refresh();
    EXPECT_FALSE(chains.issue()) << "each read counts once";
    refresh();
    ASSERT_TRUE(chains.issue()) << "the third detection in a row publishes the issue";
    EXPECT_EQ(chains.issue()->missingEntry, QStringLiteral("A"));
    // The exit Own lives in the store and not in the subscription, so it is not reported along
    // with the entry.
    EXPECT_FALSE(chains.issue()->missingExit);
}

/// A hidden entry group's name is never an own node's in the core: the node
/// is renamed as any other clash, so each chain dials its own entry.
TEST_F(ProxyChainCore, AnOwnNodeNamedLikeAnEntryGroupIsRenamed)
{
    storeProfile(QStringLiteral("1"), providerProfile());
    ProxyChainStore store(home);
    Json own = customOwn();
    // This is the very name that the second chain's hidden entry group takes. The first chain
    // enters through this own node and the second through the provider's X, so both would dial the
    // same name if the node kept it.
    own["name"] = "🔗 链式入口 2";
    await(store.save(
        ProxyChainData(Json::array({ own }),
                       { ChainDef { "🔗 链式入口 2", "B", std::nullopt, 1 }, ChainDef { "X", "A", std::nullopt, 2 } })));
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit()) << "the core took the document";

    const Json document = runningDocument();
    ASSERT_NE(proxyNamed(document, "🔗 链式入口 2 (Custom)"), nullptr) << document["proxies"].dump();
    // The first chain follows its node to the new name, while the second keeps the plain name,
    // which now belongs to the group alone.
    EXPECT_EQ((*proxyNamed(document, "🔗 Proxy Chain"))["dialer-proxy"], "🔗 链式入口 2 (Custom)");
    EXPECT_EQ((*proxyNamed(document, "🔗 Proxy Chain 2"))["dialer-proxy"], "🔗 链式入口 2");
    EXPECT_EQ(memberNames(coreGroup(QStringLiteral("🔗 链式入口 2"))), QStringList { QStringLiteral("X") })
        << "the second chain goes through the provider's X";
}

/// An entry name goes into the hidden group's filter as it stands: the core
/// splits a filter at backticks, and a backtick in the name splits nothing.
/// The chain also stays out of the selector that takes in every node.
TEST_F(ProxyChainCore, AnEntryWithABacktickReachesOnlyThatNode)
{
    storeProfile(QStringLiteral("1"), providerProfile());
    ProxyChainStore store(home);
    await(store.save(ProxyChainData(Json::array(), { ChainDef { "HK`.*", "A", std::nullopt, 1 } })));
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());

    // The entry is known only through the provider, so the chain dials a hidden group that picks
    // it out by filter instead of naming the node directly.
    EXPECT_EQ((*proxyNamed(runningDocument(), "🔗 Proxy Chain"))["dialer-proxy"], "🔗 链式入口");
    EXPECT_EQ(memberNames(coreGroup(QStringLiteral("🔗 链式入口"))), QStringList { QStringLiteral("HK`.*") });
    const QStringList everything = memberNames(coreGroup(QStringLiteral("Everything")));
    // Finding "HK 02" proves that the selector was filled; an empty list would make the next check
    // pass for the wrong reason.
    EXPECT_TRUE(everything.contains(QStringLiteral("HK 02"))) << everything.join(u',').toStdString();
    EXPECT_FALSE(everything.contains(QStringLiteral("🔗 Proxy Chain"))) << everything.join(u',').toStdString();
}

/// The core lists the user's own nodes beside the provider's; the picker
/// shows each once, under its own section.
TEST_F(ProxyChainCore, ThePickerShowsEachNodeOnce)
{
    ProxyChainStore store(home);
    // Nodes are stored without any chain, since the picker lists them either way. Own comes before
    // A on purpose, which the expected order below relies on.
    await(store.save(ProxyChainData(Json::array({ customOwn(), customA() }))));
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    await(services.updateGroups());
    ProxyChainNotifier chains(proxyChainPortFor(*controller), std::make_unique<ProxyChainStore>(home));
    ASSERT_TRUE(waitUntil([&] { return chains.isLoaded(); }));
    const QList<Group> groups = holders->get(groupsProvider).state();
    // Without the own node in the core's list there would be no duplicate to remove, and the check
    // on the picker would prove nothing.
    ASSERT_TRUE(std::any_of(groups.begin(), groups.end(), [](const Group& g) {
        return std::any_of(g.all.begin(), g.all.end(), [](const Proxy& p) { return p.name == QStringLiteral("Own"); });
    })) << "the core lists the own node";

    NodePickerModel picker(&chains, true);
    QStringList custom;
    QList<std::pair<QString, bool>> provider;
    // Rows of other kinds are skipped. Names are collected in display order, so the comparisons
    // check order and repeats as well as presence.
    for (const NodePickerModel::Row& row : picker.rows()) {
        if (row.kind == NodePickerModel::CustomNode)
            custom << row.name;
        if (row.kind == NodePickerModel::ProviderNode)
            provider.append({ row.name, row.disabled });
    }
    // Stored order is kept, not alphabetical order. Own is absent from the provider rows below
    // even though the core lists it.
    EXPECT_EQ(custom, (QStringList { QStringLiteral("Own"), QStringLiteral("A") }));
    EXPECT_EQ(provider,
              (QList<std::pair<QString, bool>> { { QStringLiteral("A"), true }, { QStringLiteral("B"), false } }))
        << "the provider's A stays, disabled: a chain naming A reaches the own A";
}

} // namespace
