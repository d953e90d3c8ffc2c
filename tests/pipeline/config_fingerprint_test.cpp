/*
 * Checks the functions that tell whether two configurations count as the same. configFingerprint
 * hashes a parsed document together with the IPv6 intent and the TUN flag, ignoring key order, and
 * can take overrides on top. cloneNodeNames lists proxy entries that differ from another in name
 * alone. profileContentSignature works on raw YAML text and leaves such entries out, so renaming
 * one does not change the result.
 */
#include "pipeline/config_fingerprint.h"

#include "clash_fixture.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::yaml;

TEST(ConfigFingerprint, IgnoresKeyOrderButNotValuesListsTunOrIpv6)
{
    const Json doc = yaml("mode: rule\ntun: {enable: true, stack: gvisor}\nproxies: [{name: A}, {name: B}]");
    const Json reordered = yaml("proxies: [{name: A}, {name: B}]\ntun: {stack: gvisor, enable: true}\nmode: rule");
    const Json reversed = yaml("mode: rule\ntun: {enable: true, stack: gvisor}\nproxies: [{name: B}, {name: A}]");
    // The arguments are the document, the IPv6 intent and the TUN flag; the checks below vary one
    // of them at a time against this base.
    const auto base = configFingerprint(doc, false, true);
    // SHA-256 gives 32 bytes, hence 64 hex digits.
    EXPECT_EQ(base.size(), 64);
    EXPECT_EQ(base, configFingerprint(reordered, false, true));
    EXPECT_NE(base, configFingerprint(reversed, false, true));
    EXPECT_NE(base, configFingerprint(doc, false, false));
    EXPECT_NE(base, configFingerprint(doc, true, true));
    // The streamed hash is the hash of the wrapping map's canonical text, and
    // a request without an IPv6 intent is one of its own.
    for (const std::optional<bool> intent :
         { std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true) }) {
        // An absent intent is stored as null, not left out, so it hashes apart from both false and
        // true.
        const Json wrapping = { { "config", doc }, { "ipv6", intent ? Json(*intent) : Json() }, { "tun", true } };
        EXPECT_EQ(configFingerprint(doc, intent, true),
                  QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(canonicalJsonText(wrapping)),
                                                               QCryptographicHash::Sha256)
                                          .toHex()));
    }
    EXPECT_NE(configFingerprint(doc, std::nullopt, true), base);
    EXPECT_EQ(canonicalJsonText(Json::parse(R"({"b":[{"d":1,"c":"\"x\n"}],"a":null})")),
              R"({"a":null,"b":[{"c":"\"x\u000a","d":1}]})");
}

TEST(ConfigFingerprint, OverridesCountAsTheDocumentPatchedWithThem)
{
    // A hot-patched setup is fingerprinted without a patched copy of its
    // document: the overrides must hash as that copy would.
    const Json doc = yaml("mode: rule\ntun: {enable: true, stack: gvisor}\nproxies: [{name: A}]");
    const struct {
        const char* what;
        Json overrides;
    } cases[] = {
        { "none", Json::object() },
        { "a key replaced", yaml("mode: global") },
        { "a key added", yaml("ipv6: true") },
        { "a map replaced whole", yaml("tun: {enable: false}") },
        { "several", yaml("ipv6: false\nmode: direct\ntun: {enable: true, stack: system}") },
    };
    // The assignment replaces a top-level value whole: overriding tun with {enable: false} also
    // drops its stack, so overrides that were merged key by key would hash differently.
    for (const auto& c : cases) {
        Json patched = doc;
        for (const auto& [key, value] : c.overrides.items())
            patched[key] = value;
        EXPECT_EQ(configFingerprint(doc, c.overrides, true, false), configFingerprint(patched, true, false)) << c.what;
    }
    EXPECT_NE(configFingerprint(doc, yaml("mode: global"), true, false), configFingerprint(doc, true, false));
}

TEST(CloneNodeNames, FindsNodesThatOnlyRepeatAnother)
{
    // Plan A, Plan B and Real agree in all but name; key order and the quotes around '443' make no
    // difference. The two fallback entries also match each other, yet neither is reported.
    const Json proxies = yaml(R"(
- {name: Plan A, server: s, port: 443, type: ss}
- {name: Plan B, server: s, port: '443', type: ss}
- {name: Real, type: ss, server: s, port: 443}
- {name: Other, type: ss, server: t, port: 443}
- {name: __zuvi_api_fallback__, type: ss, server: f, port: 1}
- {name: __zuvi_api_fallback_2__, type: ss, server: f, port: 1}
)");
    EXPECT_EQ(cloneNodeNames(proxies), (std::vector<std::string> { "Plan A", "Plan B" }));
}

TEST(ProfileContentSignature, IgnoresRenamedPlanEntries)
{
    const char* before = R"(
proxies:
  - {name: 'Left: 10G', type: ss, server: s, port: 443}
  - {name: Real, type: ss, server: s, port: 443}
proxy-groups: [{name: G, proxies: ['Left: 10G', Real]}]
)";
    const char* after = R"(
proxies:
  - {name: 'Left: 9G', type: ss, server: s, port: 443}
  - {name: Real, type: ss, server: s, port: 443}
proxy-groups: [{name: G, proxies: ['Left: 9G', Real]}]
)";
    const auto a = profileContentSignature(before);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, profileContentSignature(after));
    // 'Left: 10G' repeats Real, so its node and its mention in group G both go, and the changing
    // name leaves no trace.
    EXPECT_EQ(
        *a,
        R"({"proxies":[{"name":"Real","type":"ss","server":"s","port":443}],"proxy-groups":[{"name":"G","proxies":["Real"]}]})");
    // A list, a scalar and broken YAML have no signature at all.
    EXPECT_EQ(profileContentSignature("- a\n- b"), std::nullopt);
    EXPECT_EQ(profileContentSignature("just text"), std::nullopt);
    EXPECT_EQ(profileContentSignature("a: [1"), std::nullopt);
    // Key order is kept here, b before a, unlike in the fingerprint.
    EXPECT_EQ(profileContentSignature("b: 1\na: 2"), R"({"b":1,"a":2})");
}
