/*
 * Covers how a remote configuration document becomes typed settings, how proxy entries are
 * converted, and how the module's shared accessor is built and reset. The field tests feed
 * documents straight into an accessor, so no download is needed. The wiring test works on static
 * state and therefore resets it before, between and after its steps.
 */
#include "account/config/board_config_accessor.h"
#include "account/config/board_config_exception.h"
#include "account/config/module_initializer.h"
#include "account/config/service_locator.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

std::shared_ptr<BoardConfigAccessor> offlineAccessor(const QString& provider = QStringLiteral("v2board"))
{
    RemoteConfigSettings settings;
    // The one source points at the local machine, so these tests need no outside host.
    settings.sources
        = { RemoteSourceConfig { QStringLiteral("s"), QStringLiteral("http://127.0.0.1:9/x"), {}, {}, {} } };
    return std::make_shared<BoardConfigAccessor>(QStringLiteral("/api/v1"), provider,
                                                 std::make_shared<ConfigurationParser>(),
                                                 RemoteConfigManager::fromSettings(settings));
}

Json document(const char* extra)
{
    Json base = Json::parse(R"({"panels":{"v2board":[{"url":"https://p.example","description":"p"}]}})");
    // The extra keys are laid over a base that has one panel, so the tests state just the fields
    // they care about; the panel count of 1 checked later comes from this base.
    base.update(Json::parse(extra));
    return base;
}

} // namespace

TEST(BoardConfigAccessorFields, ValueRulesAndDefaults)
{
    auto accessor = offlineAccessor();
    // Nothing is loaded yet: the panel type comes from the provider passed in, and the switches
    // show their defaults, coupons on and check-in off.
    EXPECT_EQ(accessor->getPanelType(), QStringLiteral("v2board"));
    EXPECT_TRUE(accessor->couponEnabled());
    EXPECT_FALSE(accessor->checkinEnabled());

    await(accessor->loadParsedConfig(document(R"({
        "features": {"coupon_enabled": "off", "invite_enabled": " Yes ", "gift_card_enabled": "maybe",
                     "checkin_enabled": 1, "mail_login_enabled": [true], "subscription_flag": 7},
        "contact": {"telegram_group": "", "telegram": "https://t.me/x", "fixed_invite_code": "  ABC ",
                    "customer_service_order": [" Crisp ", "", 5, "CHATWOOT"],
                    "api_proxy_url": "socks5://u:p@1.2.3.4:1080\u200b"},
        "api_prefix": "",
        "ticket": {"imgbb_api_key": 42},
        "geox_url": {"geoip": " https://g.example/ip.dat ", "mmdb": "  ", "asn": 3},
        "recommend_apps": [{"name": " A ", "url": "https://a"}, {"name": "", "url": "x"}, "no"],
        "node_lines": [{"name": "L1", "host": "a.example"}, {"name": "L2", "host": "A.example"}, {"name": "L3", "host": "bad host"}],
        "node_line_keep": ["=Exact", "part", "part"]})"),
                                     QStringLiteral("test")));
    // Switches accept words in any case with spaces around them, and numbers. The unclear "maybe"
    // leaves gift cards on, a list leaves mail login off, and traffic details, absent from the
    // document, are on.
    EXPECT_FALSE(accessor->couponEnabled());
    EXPECT_TRUE(accessor->inviteEnabled());
    EXPECT_TRUE(accessor->giftCardEnabled());
    EXPECT_TRUE(accessor->checkinEnabled());
    EXPECT_FALSE(accessor->mailLoginEnabled());
    EXPECT_TRUE(accessor->trafficDetailsEnabled());
    EXPECT_EQ(accessor->subscriptionFlag(), QStringLiteral("7"));
    // The group field is empty, so the plain telegram field takes its place.
    EXPECT_EQ(accessor->telegramGroup(), QStringLiteral("https://t.me/x"));
    EXPECT_EQ(accessor->fixedInviteCode(), QStringLiteral("ABC"));
    // Entries are trimmed and put in lower case; the empty one and the number are dropped.
    EXPECT_EQ(accessor->customerServiceOrder(), (QStringList { QStringLiteral("crisp"), QStringLiteral("chatwoot") }));
    // The zero-width space at the end, which a copied address can carry unseen, is removed.
    EXPECT_EQ(accessor->apiProxyRaw(), QStringLiteral("socks5://u:p@1.2.3.4:1080"));
    // An empty prefix falls back to the one given to the constructor.
    EXPECT_EQ(accessor->apiPrefix(), QStringLiteral("/api/v1"));
    EXPECT_EQ(accessor->imgbbApiKey(), QStringLiteral("42"));
    // A blank address and a number are not kept, so geoip is the sole key left.
    EXPECT_EQ(accessor->geoxUrl().keys(), QStringList { QStringLiteral("geoip") });
    EXPECT_EQ(accessor->geoxUrl().value(QStringLiteral("geoip")), QStringLiteral("https://g.example/ip.dat"));
    ASSERT_EQ(accessor->recommendApps().size(), 1);
    EXPECT_EQ(accessor->recommendApps().first().name, QStringLiteral("A"));
    // L2 names the same host as L1 apart from case, and L3's host contains a space, so one line
    // remains.
    ASSERT_EQ(accessor->nodeLines().size(), 1);
    // The leading equals sign is kept, the text goes to lower case and the repeated entry is
    // dropped.
    EXPECT_EQ(accessor->nodeLineKeep(), (QStringList { QStringLiteral("=exact"), QStringLiteral("part") }));
    EXPECT_EQ(accessor->getConfigStats().at("panels"), 1);
    EXPECT_EQ(accessor->getConfigStats().at("currentProvider"), "v2board");

    // A recommended app whose name is not text fails the whole document; the last one stays.
    EXPECT_THROW(await(accessor->loadParsedConfig(document(R"({"recommend_apps":[{"name":5,"url":"u"}]})"),
                                                  QStringLiteral("test"))),
                 std::runtime_error);
    // The invite code of the first document is still there and the state is still ready, so a
    // failed load does not leave a half-applied configuration.
    EXPECT_EQ(accessor->fixedInviteCode(), QStringLiteral("ABC"));
    EXPECT_EQ(accessor->state(), ConfigAccessorState::ready);
}

TEST(BoardConfigAccessorFields, ApiProxyConversion)
{
    // Several nodes become one JSON line each, numbered from socks1, with %40 decoded to @ and the
    // brackets taken off the IPv6 host. A single address stays as written, and an empty node list
    // gives way to the URL field. That field may itself hold a JSON list or several lines. Text
    // that does not parse is kept, while an invalid line among usable ones is dropped without
    // using up a number.
    struct Case {
        const char* contact;
        QString expected;
    } cases[] = {
        { R"({"api_proxy_nodes":["socks5://1.1.1.1:1080","socks5h://u:p%40ss@[::1]:1081"]})",
          QStringLiteral("{\"name\":\"socks1\",\"type\":\"socks5\",\"server\":\"1.1.1.1\",\"port\":1080}\n"
                         "{\"name\":\"socks2\",\"type\":\"socks5\",\"server\":\"::1\",\"port\":1081,\"username\":\"u\","
                         "\"password\":\"p@ss\"}") },
        { R"({"api_proxy_nodes":["socks5://1.1.1.1:1080"]})", QStringLiteral("socks5://1.1.1.1:1080") },
        { R"({"api_proxy_nodes":[],"api_proxy_url":"socks5://2.2.2.2:1"})", QStringLiteral("socks5://2.2.2.2:1") },
        { R"({"api_proxy_url":"[\"socks5://1.1.1.1:1\",\"socks5://2.2.2.2:2\"]"})",
          QStringLiteral("{\"name\":\"socks1\",\"type\":\"socks5\",\"server\":\"1.1.1.1\",\"port\":1}\n"
                         "{\"name\":\"socks2\",\"type\":\"socks5\",\"server\":\"2.2.2.2\",\"port\":2}") },
        { R"({"api_proxy_url":"[not json"})", QStringLiteral("[not json") },
        { R"({"api_proxy_url":"# comment\nsocks5://1.1.1.1:1"})", QStringLiteral("# comment\nsocks5://1.1.1.1:1") },
        { R"({"api_proxy_url":"socks5://bad\nsocks5://1.1.1.1:1\n{\"name\":\"n\"}"})",
          QStringLiteral(
              "{\"name\":\"socks1\",\"type\":\"socks5\",\"server\":\"1.1.1.1\",\"port\":1}\n{\"name\":\"n\"}") },
        { R"({})", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contact);
        EXPECT_EQ(BoardConfigAccessor::apiProxyRawFromContact(Json::parse(c.contact)), c.expected);
    }
}

TEST(BoardConfigAccessorFields, AnApiProxyTextNestedBeyondReasonIsKeptAsText)
{
    // A list in the text holding an object nested far deeper than any node:
    // printing it as a node line would run the stack out.
    const std::string nested = "[{\"a\":" + std::string(300000, '[') + std::string(300000, ']') + "}]";
    EXPECT_EQ(BoardConfigAccessor::apiProxyRawFrom(Json(nested)), QString::fromStdString(nested));
}

TEST(BoardConfigAccessorFields, PanelTypeFailures)
{
    try {
        // With an empty provider and no document loaded there is nothing to take a panel type
        // from, so the call must throw.
        offlineAccessor(QString())->getPanelType();
        FAIL();
    } catch (const BoardConfigException& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("BoardConfigException(CONFIG_NOT_INITIALIZED: 配置未初始化，无法获取面板类型)"));
    }
}

TEST(ConfigModuleWiring, ValidatesOnceAndBuildsAfresh)
{
    ModuleInitializer::reset();
    try {
        // The fallback settings have no remote sources, and validation refuses that before an
        // accessor is registered, as the lookup below confirms.
        await(ModuleInitializer::initialize(ConfigSettings::fallback()));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid configuration: Remote config sources cannot be empty");
    }
    EXPECT_THROW(ServiceLocator::get<BoardConfigAccessor>(), std::runtime_error);

    ConfigSettings first = ConfigSettings::fallback();
    first.provider = QStringLiteral("xboard");
    // Creating the accessor does not need a usable source address.
    first.remoteConfig.sources = { { QStringLiteral("a"), QStringLiteral("not an address"), {}, {}, {} } };
    const auto accessor = await(ModuleInitializer::createConfigAccessor(first));
    ConfigSettings second = first;
    second.provider = QStringLiteral("v2board");
    // A second creation returns the existing accessor and ignores the new settings, so the
    // provider stays the first one.
    EXPECT_EQ(await(ModuleInitializer::createConfigAccessor(second)), accessor);
    EXPECT_EQ(accessor->provider(), QStringLiteral("xboard"));

    ModuleInitializer::reset();
    const auto fresh = await(ModuleInitializer::createConfigAccessor(second));
    // The old accessor is still held by this test, so its memory cannot be reused and different
    // pointers do mean a new object.
    EXPECT_NE(fresh, accessor);
    EXPECT_EQ(fresh->provider(), QStringLiteral("v2board"));
    ModuleInitializer::reset();
}
