#include "pipeline/core_acceptance.h"

#include "clash_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::LogLines;
using kestivo::test::yaml;

namespace {

// A document with every extra a core may lack: the mips stack, a smart group
// with its own scoring keys, and a node of a type only some cores know.
const char* const withExtras = R"(
tun: {enable: true, stack: mips, device: K}
proxies:
  - {name: HK, type: ss, server: hk.example.com, port: 443, cipher: aes-128-gcm, password: p}
  - {name: MQ, type: masque, server: mq.example.com, port: 443}
proxy-groups:
  - {name: Smart, type: smart, proxies: [HK, MQ], url: 'https://cp.example.com/generate_204', interval: 300,
     policy-priority: 'HK:1.5', uselightgbm: true, collectdata: false, strategy: sticky-sessions, lazy: true}
  - {name: Proxy, type: select, proxies: [Smart, HK, MQ]}
rules: ['DOMAIN,mq.example.com,MQ', 'MATCH,Proxy']
)";

} // namespace

TEST(CoreAcceptance, ACoreThatTakesEveryExtraGetsTheDocumentAsItIs)
{
    Json document = yaml(withExtras);
    const Json before = document;
    LogLines log;
    const CoreAcceptance all;
    EXPECT_TRUE(all.acceptsEverything());
    EXPECT_FALSE(all.refusesSomethingIn(document));
    EXPECT_FALSE(all.fit(document, log.fn()));
    EXPECT_EQ(document, before);
    EXPECT_TRUE(log.lines.isEmpty());

    // A core that refuses extras the document does not use changes nothing
    // either.
    Json plain = yaml("tun: {enable: false, stack: system}\nproxies: [{name: HK, type: ss, server: h, port: 1, "
                      "cipher: none, password: ''}]\nproxy-groups: [{name: G, type: url-test, proxies: [HK]}]");
    const Json plainBefore = plain;
    EXPECT_FALSE(CoreAcceptance::conservative().refusesSomethingIn(plain));
    EXPECT_FALSE(CoreAcceptance::conservative().fit(plain, log.fn()));
    EXPECT_EQ(plain, plainBefore);
}

TEST(CoreAcceptance, EachRefusedExtraIsWrittenInAFormTheCoreReads)
{
    Json document = yaml(withExtras);
    LogLines log;
    const CoreAcceptance cautious = CoreAcceptance::conservative();
    ASSERT_TRUE(cautious.refusesSomethingIn(document));
    EXPECT_TRUE(cautious.fit(document, log.fn()));

    EXPECT_EQ(document["tun"], Json::parse(R"({"enable":true,"stack":"gvisor","device":"K"})"));
    // The smart group is a url-test group over the members left, with the
    // keys a url-test group takes, in their order.
    EXPECT_EQ(document["proxy-groups"][0], Json::parse(R"({"name":"Smart","type":"url-test","proxies":["HK"],
                              "url":"https://cp.example.com/generate_204","interval":300,"lazy":true})"));
    ASSERT_EQ(document["proxies"].size(), 1u);
    EXPECT_EQ(document["proxies"][0]["name"], "HK");
    EXPECT_EQ(document["proxy-groups"][1]["proxies"], Json::parse(R"(["Smart","HK"])"));
    EXPECT_EQ(document["rules"], Json::parse(R"(["MATCH,Proxy"])"));

    EXPECT_TRUE(log.contains(QStringLiteral("[TUN] 当前内核不支持 mips 网络栈,本次按 gvisor 下发(设置保持不变)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[groups] 当前内核不支持 smart 分组,1 个按 url-test 下发: Smart")));
    EXPECT_TRUE(log.contains(QStringLiteral("[nodes] 剔除 1 个会让内核整份拒绝的节点(#1:unsupported-type)")));
}

TEST(CoreAcceptance, OnlyTheRefusedExtrasChange)
{
    CoreAcceptance noSmart;
    noSmart.refusedGroupTypes = { "smart" };
    Json document = yaml(withExtras);
    LogLines log;
    EXPECT_TRUE(noSmart.fit(document, log.fn()));
    EXPECT_EQ(document["tun"]["stack"], "mips");
    EXPECT_EQ(document["proxies"].size(), 2u);
    EXPECT_EQ(document["proxy-groups"][0]["type"], "url-test");
    EXPECT_EQ(document["proxy-groups"][0]["proxies"], Json::parse(R"(["HK","MQ"])"));

    // Cores read the stack in any case; the one they know stays.
    const struct {
        const char* stack;
        const char* written;
    } stacks[] = { { "mips", "gvisor" }, { "MIPS", "gvisor" }, { "system", "system" }, { "Mixed", "Mixed" } };
    for (const auto& c : stacks) {
        Json tun = { { "enable", true }, { "stack", c.stack }, { "mtu", 9000 } };
        EXPECT_EQ(CoreAcceptance::conservative().fitTun(tun), std::string(c.stack) != c.written) << c.stack;
        EXPECT_EQ(tun, (Json { { "enable", true }, { "stack", c.written }, { "mtu", 9000 } })) << c.stack;
    }
}

// The core that refuses smart groups refuses them in every letter case; a
// "Smart" group left as it was made the whole document refused.
TEST(CoreAcceptance, ASmartGroupInAnyLetterCaseBecomesAUrlTestGroup)
{
    for (const char* type : { "Smart", "SMART", "sMaRt" }) {
        const std::string text = "proxies: [{name: HK, type: ss, server: h, port: 1, cipher: none, password: ''}]\n"
                                 "proxy-groups: [{name: G, type: "
            + std::string(type) + ", proxies: [HK]}]";
        Json document = yaml(text.c_str());
        LogLines log;
        ASSERT_TRUE(CoreAcceptance::conservative().refusesSomethingIn(document)) << type;
        EXPECT_TRUE(CoreAcceptance::conservative().fit(document, log.fn())) << type;
        EXPECT_EQ(document["proxy-groups"][0]["type"], "url-test") << type;
    }
}

TEST(CoreAcceptance, NodesOfRefusedTypesAloneAreLeftForTheCoreToReport)
{
    // Pruning them would leave no real node: the document stays, as for any
    // node the core would refuse.
    Json document = yaml("proxies: [{name: MQ, type: masque, server: m, port: 443}]\n"
                         "proxy-groups: [{name: G, type: select, proxies: [MQ]}]");
    const Json before = document;
    LogLines log;
    EXPECT_FALSE(CoreAcceptance::conservative().fit(document, log.fn()));
    EXPECT_EQ(document, before);
    EXPECT_TRUE(log.contains(QStringLiteral("放弃剔除")));
}
