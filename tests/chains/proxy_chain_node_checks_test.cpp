/*
 * Checks two judgements of a proxy node: coreRejectReason, which answers the first reason for
 * refusing it or nothing, and the stricter isUsableNode, which answers yes or no. Small builders
 * make a node with sound defaults, and a case then overrides, adds or erases fields, so that the
 * answer can be traced to that change. The first test runs a table of such nodes through
 * coreRejectReason. The second takes some of the same spellings to isUsableNode and shows where
 * the two part.
 */
#include "chains/proxy_chain_injector.h"

#include <gtest/gtest.h>

using kestivo::Json;
using kestivo::ProxyChainInjector;

namespace {

// The extra fields are copied last and so replace defaults of the same key. A nested object is
// replaced whole, not merged. No key can be removed this way, which is why cases about absent keys
// erase them afterwards.
Json node(std::string type, Json extra = Json::object())
{
    Json n = { { "name", "n" }, { "type", type }, { "server", "h.example.com" }, { "port", 443 } };
    for (auto& [k, v] : extra.items())
        n[k] = v;
    return n;
}

// Overrides pass through two layers: first over the cipher and password here, then over the common
// fields in node(). So a case can replace "port" or even "type" through the same argument.
Json ss(Json extra = Json::object())
{
    Json base = { { "cipher", "aes-128-gcm" }, { "password", "pw" } };
    for (auto& [k, v] : extra.items())
        base[k] = v;
    return node("ss", base);
}

const std::string key16 = "AAAAAAAAAAAAAAAAAAAAAA=="; // 16 bytes
// The key length has to fit the cipher: 32 bytes suit 2022-blake3-aes-256-gcm but are too long for
// the aes-128 one. Two keys joined by a colon pass with aes-256 and are refused with
// chacha20-poly1305.
const std::string key32 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="; // 32 bytes
// 32 bytes take 43 characters in Base64 without padding, at 6 bits a character, so this passes as
// a public key and the short-id and TLS cases get past that check.
const std::string realityKey(43, 'a');

// TLS is on by default because a node with a REALITY key is refused without it. An empty public
// key ends the REALITY checks early, so that case passes even with TLS off.
Json vless(Json extra)
{
    Json base = { { "uuid", "u" }, { "tls", true } };
    for (auto& [k, v] : extra.items())
        base[k] = v;
    return node("vless", base);
}

// One row of the table. An empty reason means the node is accepted; what is printed when the row
// fails.
struct Case {
    const char* what;
    Json node;
    std::optional<std::string> reason;
};

} // namespace

TEST(CoreRejectReason, NamesTheFirstFault)
{
    // Port text is read with its prefix deciding the base: "0443" is valid octal, while "08" has a
    // digit octal lacks and gives bad-port. "70000" parses but exceeds 65535, so it is out of
    // range instead. Underscores between digits are accepted, a leading space is not.
    const std::vector<Case> cases {
        { "a list", Json::array(), "not-a-map" },
        { "type not text", ss({ { "type", 1 } }), "missing-type" },
        { "unknown type", node("vmess2"), "unsupported-type" },
        { "blank name", ss({ { "name", "  " } }), "missing-name" },
        { "name only leniently",
          [] {
              auto n = ss();
              // The name must be under the exact key "name". Another spelling does not count,
              // unlike the server key below.
              n.erase("name");
              n["Name"] = "x";
              return n;
          }(),
          "missing-name" },
        { "no server",
          [] {
              auto n = ss();
              n.erase("server");
              return n;
          }(),
          "missing-server" },
        { "server spelled Server",
          [] {
              auto n = ss();
              // The core accepts "Server" for "server", so this node passes here, though
              // isUsableNode refuses it.
              n.erase("server");
              n["Server"] = "h";
              return n;
          }(),
          std::nullopt },
        { "no port",
          [] {
              auto n = ss();
              // An absent port and a port of 0 give different reasons: missing-port here,
              // port-out-of-range for the 0 further down.
              n.erase("port");
              return n;
          }(),
          "missing-port" },
        { "port text", ss({ { "port", "443" } }), std::nullopt },
        { "port octal text", ss({ { "port", "0443" } }), std::nullopt },
        { "port 08", ss({ { "port", "08" } }), "bad-port" },
        { "port with space", ss({ { "port", " 443" } }), "bad-port" },
        { "port with underscores", ss({ { "port", "1_000" } }), std::nullopt },
        { "port 70000", ss({ { "port", "70000" } }), "port-out-of-range" },
        { "port 0", ss({ { "port", 0 } }), "port-out-of-range" },
        { "port real number", ss({ { "port", 443.5 } }), std::nullopt },
        { "ss cipher in capitals", ss({ { "cipher", "AES-128-GCM" } }), "ss-unknown-cipher" },
        { "ss no password key",
          [] {
              auto n = ss();
              // An absent password and an empty one also differ: missing-password here,
              // ss-missing-password for the empty text. With the cipher "none" the empty text is
              // accepted.
              n.erase("password");
              return n;
          }(),
          "missing-password" },
        { "ss empty password", ss({ { "password", "" } }), "ss-missing-password" },
        { "ss none cipher empty password", ss({ { "cipher", "none" }, { "password", "" } }), std::nullopt },
        { "2022 key 16", ss({ { "cipher", "2022-blake3-aes-128-gcm" }, { "password", key16 } }), std::nullopt },
        { "2022 key too long", ss({ { "cipher", "2022-blake3-aes-128-gcm" }, { "password", key32 } }),
          "ss2022-bad-key" },
        { "2022 identity keys", ss({ { "cipher", "2022-blake3-aes-256-gcm" }, { "password", key32 + ":" + key32 } }),
          std::nullopt },
        { "2022 single key cipher, two keys",
          ss({ { "cipher", "2022-blake3-chacha20-poly1305" }, { "password", key32 + ":" + key32 } }), "ss2022-no-eih" },
        { "obfs without mode", ss({ { "plugin", "obfs" } }), "ss-obfs-mode" },
        { "obfs tls", ss({ { "plugin", "obfs" }, { "plugin-opts", { { "mode", "tls" } } } }), std::nullopt },
        { "v2ray-plugin grpc", ss({ { "plugin", "v2ray-plugin" }, { "plugin-opts", { { "mode", "grpc" } } } }),
          "ss-v2ray-plugin-mode" },
        { "vmess alterid spelling", node("vmess", { { "uuid", "u" }, { "cipher", "auto" }, { "alterid", 0 } }),
          std::nullopt },
        { "vmess alter_id spelling", node("vmess", { { "uuid", "u" }, { "cipher", "auto" }, { "alter_id", 0 } }),
          "missing-alterId" },
        { "vmess AUTO", node("vmess", { { "uuid", "u" }, { "cipher", "AUTO" }, { "alterId", 0 } }), std::nullopt },
        { "vmess odd cipher", node("vmess", { { "uuid", "u" }, { "cipher", "rc4" }, { "alterId", 0 } }),
          "vmess-unknown-cipher" },
        { "vision with suffix", vless({ { "flow", "xtls-rprx-vision-udp443" } }), std::nullopt },
        { "direct flow", vless({ { "flow", "xtls-rprx-direct" } }), "vless-unsupported-flow" },
        { "short flow", vless({ { "flow", "xtls" } }), std::nullopt },
        { "hy2 port 0 no hopping", node("hysteria2", { { "port", 0 } }), "hy2-missing-port" },
        { "hy2 port 0 with hopping", node("hysteria2", { { "port", 0 }, { "ports", "1000-2000" } }), std::nullopt },
        { "hy2 obfs no password", node("hysteria2", { { "obfs", "salamander" } }), "hy2-missing-obfs-password" },
        { "hy2 unknown obfs", node("hysteria2", { { "obfs", "x" }, { "obfs-password", "p" } }), "hy2-unknown-obfs" },
        { "hysteria up/down", node("hysteria", { { "up", "10" } }), "missing-down" },
        { "mieru port 0 and range", node("mieru", { { "port", 0 }, { "port-range", "2000-3000" } }), std::nullopt },
        { "mieru port and range", node("mieru", { { "port", 2000 }, { "port-range", "2000-3000" } }),
          "mieru-port-and-range" },
        { "mieru neither",
          [] {
              auto n = node("mieru");
              // node() always sets port 443, so it has to be erased to have neither port nor
              // range. A port of 0 beside a range counts as unset, while 2000 beside a range is a
              // conflict.
              n.erase("port");
              return n;
          }(),
          "mieru-missing-port" },
        { "ws header not text",
          node("vmess",
               { { "uuid", "u" },
                 { "cipher", "auto" },
                 { "alterId", 0 },
                 { "ws-opts", { { "headers", { { "Host", 1 } } } } } }),
          "ws-header-not-string" },
        { "reality without key", vless({ { "reality-opts", Json::object() } }), "reality-missing-public-key" },
        { "reality bad key", vless({ { "reality-opts", { { "public-key", "abc" } } } }), "reality-bad-public-key" },
        { "reality empty key skips the rest", vless({ { "tls", false }, { "reality-opts", { { "public-key", "" } } } }),
          std::nullopt },
        { "reality integer short id",
          vless({ { "reality-opts", { { "public-key", realityKey }, { "short-id", 1234 } } } }), std::nullopt },
        { "reality real short id", vless({ { "reality-opts", { { "public-key", realityKey }, { "short-id", 0.5 } } } }),
          "reality-bad-short-id" },
        { "reality odd short id",
          vless({ { "reality-opts", { { "public-key", realityKey }, { "short-id", "abc" } } } }),
          "reality-bad-short-id" },
        { "reality without tls", vless({ { "tls", false }, { "reality-opts", { { "public-key", realityKey } } } }),
          "reality-requires-tls" },
    };
    // A failed row does not stop the loop, so one run shows all the rows that differ.
    for (const auto& c : cases)
        EXPECT_EQ(ProxyChainInjector::coreRejectReason(c.node), c.reason) << c.what;
}

TEST(IsUsableNode, AddsExactKeysPortRangeCredentialsAndKnownTypes)
{
    EXPECT_TRUE(ProxyChainInjector::isUsableNode(ss()));
    // The core takes "1_000" as a port, but a usable node may not have it. Hexadecimal text is
    // still fine: 0x1BB is 443.
    EXPECT_FALSE(ProxyChainInjector::isUsableNode(ss({ { "port", "1_000" } })));
    EXPECT_TRUE(ProxyChainInjector::isUsableNode(ss({ { "port", "0x1BB" } })));
    auto server = ss();
    server.erase("server");
    server["Server"] = "h";
    EXPECT_FALSE(ProxyChainInjector::isUsableNode(server));

    // Having the key is not enough: an empty "ip" makes the node unusable, and filling in that one
    // field makes it usable.
    Json wg = node("wireguard", { { "private-key", "a" }, { "public-key", "b" }, { "ip", "" } });
    EXPECT_FALSE(ProxyChainInjector::isUsableNode(wg));
    wg["ip"] = "10.0.0.2";
    EXPECT_TRUE(ProxyChainInjector::isUsableNode(wg));
    // Credentials present but the core would still refuse the node.
    EXPECT_FALSE(ProxyChainInjector::isUsableNode(ss({ { "cipher", "AES-128-GCM" } })));

    const Json direct = node("direct");
    EXPECT_TRUE(ProxyChainInjector::isUsableNode(direct));
    // The second argument narrows the answer: a direct node is usable by default and refused when
    // it is true.
    EXPECT_FALSE(ProxyChainInjector::isUsableNode(direct, true));
}
