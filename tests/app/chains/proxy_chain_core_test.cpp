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

#include <QFile>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class ProxyChainCore : public ControllerFixture {
protected:
    void SetUp() override
    {
        AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt });
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        services.updateGroups = [this]() -> QCoro::Task<> {
            const QList<Group> groups = co_await core->getProxiesGroups();
            holders->get(groupsProvider).setValue(groups);
        };
    }
    void TearDown() override { AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt }); }

    Json runningDocument() const
    {
        QFile file(home + QStringLiteral("/running_config.yaml"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return readJson(file.readAll().toStdString());
    }
    static const Json* proxyNamed(const Json& document, const std::string& name)
    {
        for (const Json& proxy : document["proxies"])
            if (proxy.value("name", std::string()) == name)
                return &proxy;
        return nullptr;
    }
    std::optional<Group> coreGroup(const QString& name) { return getGroup(await(core->getProxiesGroups()), name); }

    static Json customA() { return Json::parse(R"({"name":"A","type":"socks5","server":"127.0.0.1","port":1081})"); }
    static Json customOwn()
    {
        return Json::parse(R"({"name":"Own","type":"socks5","server":"127.0.0.1","port":1081})");
    }
};

TEST_F(ProxyChainCore, StoredNodesAndChainsReachTheCoresDocument)
{
    ProxyChainStore store(home);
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
    EXPECT_EQ(document["proxy-groups"][0]["proxies"][0], "🔗 Proxy Chain");
    const auto proxy = coreGroup(QStringLiteral("Proxy"));
    ASSERT_TRUE(proxy);
    ASSERT_FALSE(proxy->all.isEmpty());
    EXPECT_EQ(proxy->all.first().name, QStringLiteral("🔗 Proxy Chain"));

    AppLocalizations::load(LocaleTag { QStringLiteral("zh"), std::nullopt, QStringLiteral("CN") });
    await(controller->setupClashConfig());
    document = runningDocument();
    EXPECT_NE(proxyNamed(document, "A (自建)"), nullptr) << document["proxies"].dump();
    EXPECT_NE(proxyNamed(document, "🔗 链式代理"), nullptr);
}

TEST_F(ProxyChainCore, AnEditLeavesTheMainGroupOnTheChain)
{
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    await(services.updateGroups());
    ProxyChainNotifier chains(proxyChainPortFor(*controller), std::make_unique<ProxyChainStore>(home));
    ASSERT_TRUE(waitUntil([&] { return chains.isLoaded(); }));

    await(chains.setEntry(QStringLiteral("A")));
    await(chains.setExit(QStringLiteral("B")));
    auto proxy = coreGroup(QStringLiteral("Proxy"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->now, QStringLiteral("🔗 Proxy Chain"));
    EXPECT_EQ((*proxyNamed(runningDocument(), "🔗 Proxy Chain"))["dialer-proxy"], "A");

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
    await(store.save(ProxyChainData(Json::array({ customOwn() }), { ChainDef { "A", "Own", std::nullopt, 1 } })));
    makeController();
    await(controller->init());
    ASSERT_TRUE(core->isInit());
    await(controller->services().updateGroups());
    ProxyChainNotifier chains(proxyChainPortFor(*controller), std::make_unique<ProxyChainStore>(home));
    const auto follow = chainsFollowGroups(*controller, chains);
    ASSERT_TRUE(waitUntil([&] { return chains.isLoaded(); }));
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
    const auto refresh = [&] {
        await(controller->setupClashConfig());
        await(controller->services().updateGroups());
    };
    refresh();
    ASSERT_FALSE(chains.subscriptionNames().contains(QStringLiteral("A")))
        << chains.subscriptionNames().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(chains.issue()) << "one refresh may catch the provider mid-change";
    refresh();
    EXPECT_FALSE(chains.issue()) << "each read counts once";
    refresh();
    ASSERT_TRUE(chains.issue()) << "the third detection in a row publishes the issue";
    EXPECT_EQ(chains.issue()->missingEntry, QStringLiteral("A"));
    EXPECT_FALSE(chains.issue()->missingExit);
}

} // namespace
