// Chains and the user's nodes entering a configuration document, and the
// outcome each run answers.

#include "chains/proxy_chain_injector.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class ProxyChainInjectorTest : public ::testing::Test {
protected:
    // Unlabelled chains take their name from a translated text, and the tests compare it with the
    // English "Proxy Chain", so English is loaded before each test.
    void SetUp() override { AppLocalizations::load(LocaleTag { QStringLiteral("en"), std::nullopt, std::nullopt }); }

    // Builds a fresh document on each call, so a test can change its copy freely. The parts serve
    // different checks: nested ws-opts for the copy of an exit node, a leftover entry group for
    // the cleanup, and an include-all group with a filter of its own for the exclusion of chains.
    static Json document(bool provider = false)
    {
        Json doc = Json::parse(R"({"proxies":[
            {"name":"HK 01","type":"ss","server":"h","port":1,"cipher":"aes-128-gcm","password":"p"},
            {"name":"JP 01","type":"ss","server":"j","port":2,"cipher":"aes-128-gcm","password":"p",
             "ws-opts":{"headers":{"Host":"x"}}}],
            "proxy-groups":[{"name":"🔗 链式入口 9","type":"select","proxies":["HK 01"]},
                            {"name":"Proxy","type":"select","proxies":["HK 01","JP 01"]},
                            {"name":"Auto","type":"url-test","include-all":true,"exclude-filter":"foo"}]})");
        if (provider)
            doc["proxy-providers"] = Json::parse(R"({"sub":{"type":"file","path":"p.yaml"}})");
        return doc;
    }
    static ChainInput chain(const char* entry, const char* exit, std::optional<QString> label = {})
    {
        return ChainInput { QString::fromUtf8(entry), QString::fromUtf8(exit), std::move(label) };
    }
    // Returns a pointer into doc, or null when no item has that name. The pointer is good only
    // while doc lives and its list is not changed, and the list must exist because doc is const.
    static const Json* named(const Json& doc, const char* list, const std::string& name)
    {
        for (const Json& item : doc[list])
            if (item.value("name", std::string()) == name)
                return &item;
        return nullptr;
    }
};

TEST_F(ProxyChainInjectorTest, NothingToDoLeavesTheDocumentAlone)
{
    Json doc = document();
    const Json before = doc;
    // Neither chain can be built: one has the same entry and exit, the other has neither. Even the
    // leftover entry group stays, since a run with nothing to add changes nothing.
    const ProxyChainApplyResult result
        = ProxyChainInjector::apply(doc, { chain("HK 01", "HK 01"), ChainInput {} }, Json::array());
    EXPECT_EQ(doc, before);
    EXPECT_EQ(result.builds, (QList<ProxyChainBuild> { ProxyChainBuild::notActive, ProxyChainBuild::notActive }));
    EXPECT_TRUE(result.chainNames.isEmpty());
    EXPECT_EQ(result.summary(), ProxyChainBuild::notActive);
}

TEST_F(ProxyChainInjectorTest, ChainsHeadTheSelectorAndStayOutOfIncludeAll)
{
    Json doc = document();
    // The first node shares its name with a profile node and is renamed "HK 01 (Custom)". The
    // second lacks a cipher and a password, so it is dropped.
    const Json custom = Json::parse(R"([{"name":"HK 01","type":"socks5","server":"c","port":3},
                                        {"name":"bad","type":"ss","server":"c","port":3}])");
    // The third chain fails because its exit is a group: an entry may be a group, an exit must be
    // a node.
    const QList<ChainInput> chains { chain("HK 01", "JP 01"), chain("Proxy", "JP 01", QStringLiteral("a.b (c)")),
                                     chain("HK 01", "Proxy") };
    const ProxyChainApplyResult result = ProxyChainInjector::apply(doc, chains, custom);
    EXPECT_EQ(
        result.builds,
        (QList<ProxyChainBuild> { ProxyChainBuild::built, ProxyChainBuild::built, ProxyChainBuild::exitMissing }));
    EXPECT_EQ(result.summary(), ProxyChainBuild::exitMissing);

    ASSERT_NE(named(doc, "proxies", "HK 01 (Custom)"), nullptr);
    EXPECT_EQ(named(doc, "proxies", "bad"), nullptr) << "an unusable node stays out";
    EXPECT_EQ(result.nodeNames, QStringList { QStringLiteral("HK 01 (Custom)") });
    const Json* first = named(doc, "proxies", "🔗 Proxy Chain");
    ASSERT_NE(first, nullptr);
    // "HK 01" now fits two nodes, and the entry resolves to the user's own under its new name.
    EXPECT_EQ((*first)["dialer-proxy"], "HK 01 (Custom)");
    EXPECT_EQ((*first)["ws-opts"]["headers"]["Host"], "x");
    EXPECT_EQ((*named(doc, "proxies", "🔗 a.b (c)"))["dialer-proxy"], "Proxy") << "a group may be the entry";

    EXPECT_EQ(named(doc, "proxy-groups", "🔗 链式入口 9"), nullptr) << "leftover entry groups go";
    const Json& proxy = *named(doc, "proxy-groups", "Proxy");
    // Built chains go in front in their own order; the failed third one is not listed.
    EXPECT_EQ(proxy["proxies"], Json::parse(R"j(["🔗 Proxy Chain","🔗 a.b (c)","HK 01","JP 01"])j"));
    // Patterns are joined by backticks. Anchors and escapes make a chain's pattern match that
    // exact name, so the dot and brackets of "a.b (c)" are taken literally.
    EXPECT_EQ((*named(doc, "proxy-groups", "Auto"))["exclude-filter"], "foo`^🔗 Proxy Chain$`^🔗 a\\.b \\(c\\)$")
        << "escaped";

    // A profile whose group already leaves the chains out gains nothing more.
    Json again = document();
    again["proxy-groups"][2]["exclude-filter"] = (*named(doc, "proxy-groups", "Auto"))["exclude-filter"];
    ProxyChainInjector::apply(again, chains, custom);
    EXPECT_EQ((*named(again, "proxy-groups", "Auto"))["exclude-filter"],
              (*named(doc, "proxy-groups", "Auto"))["exclude-filter"]);
}

TEST_F(ProxyChainInjectorTest, AProviderOnlyEntryDialsAHiddenGroup)
{
    Json doc = document(true);
    // "p1" and "p3" are in no list of the document, so with a provider present they may be
    // provider nodes. As an entry that works through a filtered group; as an exit it cannot,
    // because a chain is a copy of the exit node.
    const ProxyChainApplyResult result = ProxyChainInjector::apply(
        doc, { chain("JP 01", "HK 01"), chain("p1", "JP 01"), chain("p2", "p3") }, Json::array());
    EXPECT_EQ(
        result.builds,
        (QList<ProxyChainBuild> { ProxyChainBuild::built, ProxyChainBuild::built, ProxyChainBuild::exitInProvider }));
    EXPECT_EQ(result.summary(), ProxyChainBuild::exitInProvider);
    const Json* hidden = named(doc, "proxy-groups", "🔗 链式入口 2");
    ASSERT_NE(hidden, nullptr);
    // Comparing the dumped text also fixes the order of the keys.
    EXPECT_EQ(hidden->dump(),
              R"({"name":"🔗 链式入口 2","type":"select","use":["sub"],"filter":"^p1$",)"
              R"("hidden":true,"empty-fallback":"REJECT"})");
    EXPECT_EQ(named(doc, "proxy-groups", "🔗 链式入口 3"), nullptr) << "removed again: its exit is missing";
    EXPECT_EQ((*named(doc, "proxies", "🔗 Proxy Chain 2"))["dialer-proxy"], "🔗 链式入口 2");
    // The failed third chain keeps its name here, so names and builds line up by index.
    EXPECT_EQ(result.chainNames, (QStringList { "🔗 Proxy Chain", "🔗 Proxy Chain 2", "🔗 Proxy Chain 3" }));
}

TEST_F(ProxyChainInjectorTest, ChainNames)
{
    EXPECT_EQ(ProxyChainInjector::chainNamesFor({ std::nullopt, QStringLiteral("Proxy Chain 2") }),
              (QStringList { "🔗 Proxy Chain", "🔗 Proxy Chain 2" }));
    // With the plain name taken, the first chain moves to "Proxy Chain 2", which pushes the label
    // of that name on to "Proxy Chain 2 2".
    EXPECT_EQ(ProxyChainInjector::chainNamesFor({ std::nullopt, QStringLiteral("Proxy Chain 2") },
                                                { QStringLiteral("🔗 Proxy Chain") }),
              (QStringList { "🔗 Proxy Chain 2", "🔗 Proxy Chain 2 2" }));
    // The ends are trimmed, and CR, LF and the backtick each become one space. A backtick left in
    // would split the exclude-filter.
    EXPECT_EQ(ProxyChainInjector::chainNameFor(QStringLiteral(" a\r\nb`c ")), QStringLiteral("🔗 a  b c"));
    EXPECT_EQ(ProxyChainInjector::chainNameFor(QString(40, QChar(0x4E2D))),
              QStringLiteral("🔗 ") + QString(30, QChar(0x4E2D)));
    EXPECT_EQ(ProxyChainInjector::chainNameFor(QStringLiteral("😀").repeated(31)),
              QStringLiteral("🔗 ") + QStringLiteral("😀").repeated(30))
        << "code points, not UTF-16 units";
    // A label starting like a hidden entry group falls back to the default name, or the chain
    // would be taken for such a group.
    EXPECT_EQ(ProxyChainInjector::chainNameFor(QStringLiteral("链式入口 x")), QStringLiteral("🔗 Proxy Chain"));
    EXPECT_TRUE(ProxyChainInjector::isChainName(QStringLiteral("🔗 x")));
    EXPECT_FALSE(ProxyChainInjector::isChainName(QStringLiteral("🔗 链式入口 2")));
}

} // namespace
