// Node lines: nodes move to the line's host while keeping the name of the
// server they had where TLS and transport headers need it.

#include "pipeline/node_line_rewrite.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// Runs one node through applyNodeLine and returns it as rewritten. The returned count is checked
// on the way: 1 for a node that was moved, 0 for one left alone.
Json rewrite(Json node, int expectedCount = 1, const std::function<bool(const Json&)>& skip = {})
{
    Json config { { "proxies", Json::array({ std::move(node) }) } };
    EXPECT_EQ(applyNodeLine(config, NodeLine { "Line", "entry.example.com" }, skip), expectedCount);
    return config["proxies"][0];
}

TEST(NodeLineRewrite, IdentityIsKeptWhereTheServerNameMatters)
{
    // vmess over ws: the host header names the server.
    Json vmess = rewrite(Json::parse(R"({"name":"v","type":"vmess","server":"a.example.net","network":"ws",
        "ws-opts":{"headers":{"host":" cdn.example.org "}}})"));
    EXPECT_EQ(vmess["server"], "entry.example.com");
    // The header is trimmed for servername, while the header itself keeps its blanks.
    EXPECT_EQ(vmess["servername"], "cdn.example.org");
    EXPECT_EQ(vmess["ws-opts"]["headers"]["host"], " cdn.example.org ");

    // trojan on an IP: only the server changes.
    Json trojan = rewrite(Json::parse(R"({"name":"t","type":"trojan","server":"203.0.113.9"})"));
    // An IP address is no name to present in TLS, so no sni is made from it.
    EXPECT_EQ(trojan["server"], "entry.example.com");
    EXPECT_FALSE(trojan.contains("sni"));

    // already on the line's host: counted, nothing else changed.
    Json same = rewrite(Json::parse(R"({"name":"s","type":"trojan","server":"ENTRY.example.com"})"));
    // Hosts are compared without regard to case. The node takes the line's spelling but gets no
    // sni, since its old server was the same host.
    EXPECT_EQ(same, Json::parse(R"({"name":"s","type":"trojan","server":"entry.example.com"})"));

    // http without TLS keeps no sni; with TLS gets the old server.
    EXPECT_FALSE(rewrite(Json::parse(R"({"name":"h","type":"http","server":"a.example.net"})")).contains("sni"));
    EXPECT_EQ(rewrite(Json::parse(R"({"name":"h","type":"http","server":"a.example.net","tls":true})"))["sni"],
              "a.example.net");

    // Transports and plugins.
    Json ws = rewrite(Json::parse(R"({"name":"w","type":"vless","server":"a.example.net","network":"ws"})"));
    // With no Host header to go by, the old server fills both servername and a newly created
    // header.
    EXPECT_EQ(ws["servername"], "a.example.net");
    EXPECT_EQ(ws["ws-opts"]["headers"]["Host"], "a.example.net");
    Json h2 = rewrite(Json::parse(R"({"name":"x","type":"vmess","server":"a.example.net","network":"h2",
        "h2-opts":{"host":[]}})"));
    // An empty host list counts as missing and is filled.
    EXPECT_EQ(h2["h2-opts"]["host"], Json::array({ "a.example.net" }));
    Json http = rewrite(Json::parse(R"({"name":"x","type":"vmess","server":"a.example.net","network":"http",
        "http-opts":{"headers":{"HOST":""}}})"));
    EXPECT_EQ(http["http-opts"]["headers"]["HOST"], "") << "an existing one stays, even blank";
    // The plugin name is matched in any case, and plugin-opts is created when the node has none.
    Json ss = rewrite(Json::parse(R"({"name":"x","type":"ss","server":"a.example.net","plugin":"OBFS"})"));
    EXPECT_EQ(ss["plugin-opts"]["host"], "a.example.net");
    Json snell = rewrite(Json::parse(R"({"name":"x","type":"snell","server":"a.example.net",
        "obfs-opts":{"mode":"tls"}})"));
    EXPECT_EQ(snell["obfs-opts"]["host"], "a.example.net");
    Json ssr
        = rewrite(Json::parse(R"({"name":"x","type":"ssr","server":"a.example.net","obfs":"tls1.2_ticket_auth"})"));
    // For ssr the old name goes into obfs-param, as its obfs here is a TLS kind.
    EXPECT_EQ(ssr["obfs-param"], "a.example.net");
}

TEST(NodeLineRewrite, NodesLeftAlone)
{
    // The type is matched in any case. A count of 0 goes with a node returned exactly as it was.
    const Json wireguard = Json::parse(R"({"name":"g","type":"WireGuard","server":"a.example.net"})");
    EXPECT_EQ(rewrite(wireguard, 0), wireguard);
    // A server of blanks counts as no server, so there is nothing to move.
    const Json noServer = Json::parse(R"({"name":"n","type":"ss","server":"  "})");
    EXPECT_EQ(rewrite(noServer, 0), noServer);
    const Json kept = Json::parse(R"({"name":"keep me","type":"ss","server":"a.example.net"})");
    // The skip callback sees the node before the rewrite, and true leaves it out of the count as
    // well.
    EXPECT_EQ(rewrite(kept, 0, [](const Json& n) { return n["name"] == "keep me"; }), kept);
    // A proxies value that is not a list is passed over, not treated as an error.
    Json notAList { { "proxies", Json::object() } };
    EXPECT_EQ(applyNodeLine(notAList, NodeLine { "L", "entry.example.com" }, {}), 0);
}

TEST(NodeLineText, DecodeAndHosts)
{
    const NodeLine line { "Line A", "a.example.com" };
    EXPECT_EQ(NodeLine::decode(line.encode()), line);
    // Empty text, text that is not JSON and a line with an empty name each decode to no line.
    EXPECT_FALSE(NodeLine::decode(QString()));
    EXPECT_FALSE(NodeLine::decode(QStringLiteral("{not json")));
    EXPECT_FALSE(NodeLine::decode(QStringLiteral(R"({"name":"","host":"a.example.com"})")));
    for (const char* ip : { "1.2.3.4", "::1", "2001:db8::1", "::ffff:1.2.3.4" })
        EXPECT_TRUE(isIpLiteral(ip)) << ip;
    // Refused are an octet above 255, a leading zero, a zone suffix, brackets, and a bad IPv4 tail
    // in an otherwise valid IPv6 form.
    for (const char* text : { "256.1.1.1", "01.2.3.4", "fe80::1%eth0", "[::1]", "::ffff:1.2.3.999", "host" })
        EXPECT_FALSE(isIpLiteral(text)) << text;
}

} // namespace
