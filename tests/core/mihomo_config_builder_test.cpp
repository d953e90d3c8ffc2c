/*
 * Checks the steps that turn a proxy configuration into the one a core is launched with: making
 * node names unique, filling in the launch settings and writing the result to disk.
 * uniqueProxyNames edits its document in place, while build returns a new document and leaves its
 * input alone. The writer's output is read back from a temporary directory and compared with a
 * plain dump, or parsed again as JSON and as YAML. Expected defaults are spelled out, so changing
 * one in the builder means changing it here.
 */
#include "core/mihomo/mihomo_config_builder.h"

#include "../pipeline/clash_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace kestivo;
using kestivo::test::yaml;

TEST(UniqueProxyNames, RenamesRepeatedAndReservedNames)
{
    // The second A cannot become "A (2)", which a later node already bears, so it takes "A (3)".
    // Nodes named like the built-in DIRECT or the group G give way and get a suffix. In the group,
    // the first A stands for both nodes that bore the name, the second adds nothing, and null
    // stays.
    Json doc = yaml(R"(
proxies: [{name: A}, {name: A}, {name: 'A (2)'}, {name: DIRECT}, {name: G}, {type: nameless}]
proxy-groups:
  - {name: G, proxies: [A, DIRECT, G, A, null]}
  - {name: H, proxies: A}
)");
    MihomoConfigBuilder::uniqueProxyNames(doc);
    EXPECT_EQ(doc["proxies"][0]["name"], "A");
    EXPECT_EQ(doc["proxies"][1]["name"], "A (3)");
    EXPECT_EQ(doc["proxies"][2]["name"], "A (2)");
    EXPECT_EQ(doc["proxies"][3]["name"], "DIRECT (2)");
    EXPECT_EQ(doc["proxies"][4]["name"], "G (2)");
    // A node without a name is not given one.
    EXPECT_FALSE(doc["proxies"][5].contains("name"));
    // References to DIRECT and G keep meaning the built-in and the group.
    EXPECT_EQ(doc["proxy-groups"][0]["proxies"], Json::parse(R"x(["A","A (3)","DIRECT","G",null])x"));
    // A member list that is not an array is left as it is.
    EXPECT_EQ(doc["proxy-groups"][1]["proxies"], "A");

    // With no name repeated among the nodes, the group is not touched, not even its doubled
    // member.
    Json noRepeats = yaml("proxies: [{name: A}]\nproxy-groups: [{name: G, proxies: [A, A]}]");
    MihomoConfigBuilder::uniqueProxyNames(noRepeats);
    EXPECT_EQ(noRepeats["proxy-groups"][0]["proxies"], Json::parse(R"(["A","A"])"));
}

TEST(UniqueProxyNames, ManyRepeatsTakeTheNextFreeSuffixes)
{
    Json doc = yaml("proxies: [{name: A}, {name: A}, {name: 'A (3)'}, {name: A}, {name: B}, {name: A}, {name: B}]\n"
                    "proxy-groups: [{name: G, proxies: [B, A]}]");
    MihomoConfigBuilder::uniqueProxyNames(doc);
    std::vector<std::string> names;
    for (const auto& node : doc["proxies"])
        names.push_back(node["name"]);
    // Suffixes count upwards past the taken "A (3)": the renamed nodes get 2, 4 and 5.
    EXPECT_EQ(names, (std::vector<std::string> { "A", "A (2)", "A (3)", "A (4)", "B", "A (5)", "B (2)" }));
    // A reference expands to the nodes that were called A, in document order. "A (3)" is missing
    // because that node had its name from the start.
    EXPECT_EQ(doc["proxy-groups"][0]["proxies"], Json::parse(R"x(["B","B (2)","A","A (2)","A (4)","A (5)"])x"));
}

TEST(UniqueProxyNames, AGroupListingARepeatedNameOverAndOverListsEachOfItsNodesOnce)
{
    // Expanding each of the 20000 references to all 200 nodes would give four million members;
    // listing each node once keeps the group at a few hundred.
    Json proxies = Json::array();
    for (int i = 0; i < 200; ++i)
        proxies.push_back({ { "name", "HK" }, { "server", "h" + std::to_string(i) + ".example.com" } });
    proxies.push_back({ { "name", "B" } });
    proxies.push_back({ { "name", "B" } });
    // A new name listed before its base does not stand for the base.
    Json members = Json::array({ "HK (2)" });
    for (int i = 0; i < 20000; ++i) {
        members.push_back("HK");
        // True for i = 0, 5000, 10000 and 15000, which puts four nulls and four references to B
        // among the others.
        if (i % 5000 == 0) {
            members.push_back(nullptr);
            members.push_back("B");
        }
    }
    Json doc = { { "proxies", proxies },
                 { "proxy-groups", Json::array({ Json { { "name", "G" }, { "proxies", members } } }) } };
    MihomoConfigBuilder::uniqueProxyNames(doc);

    // "HK (2)" was listed first and keeps its place, so the expansion of HK skips it and goes on
    // with 3.
    Json expected = Json::array({ "HK (2)", "HK" });
    for (int k = 3; k <= 200; ++k)
        expected.push_back("HK (" + std::to_string(k) + ")");
    // An empty string stands for null here. All four nulls stay, while B expands at its first
    // mention only, between the first and second null.
    for (const char* member : { "", "B", "B (2)", "", "", "" })
        expected.push_back(*member ? Json(member) : Json(nullptr));
    EXPECT_EQ(doc["proxy-groups"][0]["proxies"], expected);
    EXPECT_EQ(doc["proxies"][199]["name"], "HK (200)");
}

TEST(MihomoConfigBuilder, CompletesTheDocumentForOneLaunch)
{
    const Json input = yaml(R"(
external-controller-pipe: old
external-controller-pipe-sddl: old
tun: {enable: true, stack: system, device: K}
dns: {enable: true, default-nameserver: 1.2.3.4}
sniffer: {enable: false}
)");
    // The copy shows that build works on its own document and not on the caller's.
    const Json original = input;
    const Json off = MihomoConfigBuilder::build(input, QStringLiteral("/run/user/0/zuvocore-1-abcdef12"), 41234,
                                                QStringLiteral("s3cret"), false, false);
    EXPECT_EQ(input, original);
    EXPECT_EQ(off["external-controller"], "127.0.0.1:41234");
    EXPECT_EQ(off["external-controller-unix"], "/run/user/0/zuvocore-1-abcdef12");
    EXPECT_FALSE(off.contains("external-controller-pipe"));
    EXPECT_FALSE(off.contains("external-controller-pipe-sddl"));
    EXPECT_EQ(off["secret"], "s3cret");
    // The enable flag follows the argument even though the document says true, while the other
    // keys of the block survive.
    EXPECT_EQ(off["tun"], Json::parse(R"({"enable":false,"stack":"system","device":"K"})"));
    // A name server given as plain text is kept in that form; only the missing key beside it is
    // filled in.
    EXPECT_EQ(off["dns"]["default-nameserver"], "1.2.3.4");
    EXPECT_EQ(off["dns"]["proxy-server-nameserver"], Json::parse(R"(["223.5.5.5","119.29.29.29"])"));

    // Without a socket path no unix key is written. The last argument fills in the routing keys of
    // tun although it stays disabled, and the document's own stack is kept.
    const Json helper = MihomoConfigBuilder::build(input, std::nullopt, 1, QStringLiteral("s"), false, true);
    EXPECT_FALSE(helper.contains("external-controller-unix"));
    EXPECT_EQ(helper["tun"]["enable"], false);
    EXPECT_EQ(helper["tun"]["stack"], "system");
    EXPECT_EQ(helper["tun"]["auto-route"], true);
    EXPECT_EQ(helper["tun"]["auto-detect-interface"], true);
    EXPECT_EQ(helper["tun"]["dns-hijack"], Json::parse(R"(["any:53"])"));
}

TEST(MihomoConfigBuilder, TunOnAnEmptyDocumentGetsDnsAndSnifferDefaults)
{
    // An empty path counts as no path, like nullopt. With nothing in the document, the values
    // below are the builder's defaults, such as gvisor where the earlier document chose system.
    const Json doc = MihomoConfigBuilder::build(Json::object(), QString(), 1, QStringLiteral("s"), true, false);
    EXPECT_FALSE(doc.contains("external-controller-unix"));
    EXPECT_EQ(doc["tun"]["stack"], "gvisor");
    EXPECT_EQ(doc["dns"]["enhanced-mode"], "fake-ip");
    EXPECT_EQ(doc["dns"]["fake-ip-filter"],
              Json::parse(R"(["*.lan","+.local","+.msftconnecttest.com","+.msftncsi.com"])"));
    EXPECT_EQ(doc["dns"]["fallback"], Json::parse(R"(["https://8.8.8.8/dns-query","https://1.1.1.1/dns-query"])"));
    EXPECT_EQ(doc["dns"]["default-nameserver"], Json::parse(R"(["223.5.5.5","119.29.29.29"])"));
    EXPECT_EQ(doc["sniffer"]["sniff"].size(), 2u);
}

TEST(MihomoConfigBuilder, RandomSecretsAndOwnerOnlyFile)
{
    const auto a = MihomoConfigBuilder::randomSecret();
    const auto b = MihomoConfigBuilder::randomSecret();
    EXPECT_EQ(a.size(), 24);
    EXPECT_NE(a, b);
    // Letters alone would admit other scripts, so the code point is bounded to ASCII too.
    for (const auto c : a)
        EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128);

    QTemporaryDir dir;
    // The home directory does not exist yet, so the writer has to create it.
    const auto path = dir.filePath(QStringLiteral("home/running_config.yaml"));
    ASSERT_TRUE(MihomoConfigBuilder::writeRunningConfig(path, Json { { "secret", "x" } }));
    namespace fs = std::filesystem;
    // Compared for equality, so an additional bit for the group or others fails: the file holds
    // the secret.
    EXPECT_EQ(fs::status(path.toStdString()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir.filePath(QStringLiteral("home")).toStdString()).permissions(), fs::perms::owner_all);
}

TEST(MihomoConfigBuilder, ALargeDocumentIsWrittenAsItsCompactTextWithInvalidUtf8Replaced)
{
    // Larger than the blocks the text is written in, with names that are
    // not valid UTF-8 across block boundaries.
    Json document = Json::object();
    Json proxies = Json::array();
    // Every seventh name ends in ff fe, bytes that never occur in valid UTF-8.
    for (int i = 0; i < 4000; ++i)
        proxies.push_back({ { "name", "节点 " + std::to_string(i) + (i % 7 ? "" : " \xff\xfe") },
                            { "server", "s" + std::to_string(i) + ".example.com" },
                            { "port", 443 } });
    document["proxies"] = std::move(proxies);
    document["rules"] = Json::array({ "MATCH,DIRECT" });

    QTemporaryDir dir;
    const auto path = dir.filePath(QStringLiteral("running_config.yaml"));
    ASSERT_TRUE(MihomoConfigBuilder::writeRunningConfig(path, document));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto written = file.readAll();
    // The replace handler writes U+FFFD for the bad bytes, where the default one would throw.
    const auto expected = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Guards the input, not the writer: 4000 entries of some 60 bytes must exceed three 64 KiB
    // blocks, or no block boundary would be tested.
    ASSERT_GT(expected.size(), size_t(3 * 64 * 1024));
    EXPECT_EQ(written.toStdString(), expected);
}

TEST(MihomoConfigBuilder, ATopLevelAutoDetectInterfaceGoesUnderTun)
{
    // A top-level value moves into an existing block but yields to one already there. With tun on,
    // true is written even over a top-level false. Without a block the key is dropped and no block
    // is created for it.
    const struct {
        const char* what;
        const char* document;
        bool tunOn;
        const char* tun; // the tun block written, or nullptr for none
    } cases[] = {
        { "tun off", "{auto-detect-interface: true, tun: {enable: false, stack: mips}}", false,
          R"({"enable":false,"stack":"mips","auto-detect-interface":true})" },
        { "the block's own value", "{auto-detect-interface: true, tun: {enable: false, auto-detect-interface: false}}",
          false, R"({"enable":false,"auto-detect-interface":false})" },
        { "tun on", "{auto-detect-interface: false, tun: {enable: true, stack: system}}", true,
          R"({"enable":true,"stack":"system","auto-route":true,"auto-detect-interface":true,"dns-hijack":["any:53"]})" },
        { "no tun block", "{auto-detect-interface: true}", false, nullptr },
    };
    for (const auto& c : cases) {
        const Json doc
            = MihomoConfigBuilder::build(yaml(c.document), std::nullopt, 1, QStringLiteral("s"), c.tunOn, false);
        EXPECT_FALSE(doc.contains("auto-detect-interface")) << c.what;
        if (c.tun)
            EXPECT_EQ(doc["tun"], Json::parse(c.tun)) << c.what;
        else
            EXPECT_FALSE(doc.contains("tun")) << c.what;
    }
}

TEST(MihomoConfigBuilder, TheRunningConfigurationEscapesWhatYamlReadersRefuseRaw)
{
    // DEL, C1 controls and the two noncharacters refuse a whole document in a
    // YAML reader, which folds NEL and the line and paragraph separators into
    // a blank; the characters next to them and U+FFFD are read as they are.
    // Long names put some of them across the writer's 64 KiB blocks.
    const std::vector<std::string> refused = { "\x7f",         "\xc2\x80",     "\xc2\x85",     "\xc2\x9f",
                                               "\xe2\x80\xa8", "\xe2\x80\xa9", "\xef\xbf\xbe", "\xef\xbf\xbf" };
    // Chosen to catch a match on part of a sequence: U+00A0 follows the last C1 control, U+2027
    // precedes the line separator, and U+2068 differs from that separator in its middle byte
    // alone.
    const std::vector<std::string> kept
        = { "\xc2\xa0", "\xc3\x80", "\xe2\x80\xa7", "\xe2\x81\xa8", "\xef\xbf\xbd", "\xef\xbf\xbc", "\xef\xbe\xbf" };
    Json proxies = Json::array();
    Json names = Json::array();
    for (size_t i = 0; i < 3000; ++i) {
        std::string name = "HK " + std::to_string(i) + " ";
        // Eight refused and seven kept characters pair up differently for 56 names before
        // repeating, and the run of 0 to 6 x shifts their offsets.
        name += refused[i % refused.size()] + std::string(i % 7, 'x') + kept[i % kept.size()];
        // Ten names get 40000 extra bytes and a refused character at the end.
        if (i % 300 == 0)
            name += std::string(40000, 'y') + refused[(i / 300) % refused.size()];
        proxies.push_back({ { "name", name }, { "type", "ss" } });
        names.push_back(name);
    }
    // The group name carries a DEL as well, so escaping must cover more than the nodes.
    const Json config = { { "proxies", proxies },
                          { "proxy-groups", Json::array({ Json { { "name", "G\x7f" }, { "proxies", names } } }) } };

    QTemporaryDir dir;
    const auto path = dir.filePath(QStringLiteral("running_config.yaml"));
    ASSERT_TRUE(MihomoConfigBuilder::writeRunningConfig(path, config));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // Searches the file's bytes before any parser could turn an escape back into the character.
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(text.find(refused[i]), std::string::npos) << "refused character " << i << " written raw";
    for (const char* escape : { "\\u007f", "\\u0085", "\\u2028", "\\ufffe" })
        EXPECT_NE(text.find(escape), std::string::npos) << escape;
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_NE(text.find(kept[i]), std::string::npos) << "character " << i << " stays as it is";

    // Read back, as JSON and as the YAML the core reads (a comment in front
    // keeps the YAML reader from handing the text to the JSON one), it is the
    // same text.
    EXPECT_EQ(Json::parse(text), config);
    const Json asYaml = yaml(("# running configuration\n" + text).c_str());
    // Stops here on a wrong count, as the loop indexes the parsed array by the original size.
    ASSERT_EQ(asYaml["proxies"].size(), proxies.size());
    for (size_t i = 0; i < proxies.size(); ++i)
        ASSERT_EQ(asYaml["proxies"][i]["name"], proxies[i]["name"]) << i;
    EXPECT_EQ(asYaml["proxy-groups"][0]["name"], "G\x7f");
}
