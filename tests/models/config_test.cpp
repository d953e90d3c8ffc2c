/*
 * Checks how the application's stored settings are read from JSON, written back and looked up. The
 * stored document goes through compatibleFromJson, which also accepts an older layout, while
 * fromJson reads the current one; toJson writes a fixed key order that the tests compare as text.
 * Bad input has two outcomes: some sections fall back to their defaults, and other errors throw
 * std::invalid_argument. Copies are made by a function that edits a fresh copy, so the source
 * keeps its values. Lookups such as the current profile work from a stored id and give nothing
 * when no entry has it.
 */
#include "model_fixture.h"
#include "models/config.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::parse;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so none relies on an earlier test having set the key.
    void SetUp() override { test::useTestXorKey(); }
};

} // namespace

TEST_F(ConfigTest, StoredDocumentRoundTripsByteForByte)
{
    const Json stored = test::readDataFile("config.json");
    const Config config = Config::compatibleFromJson(stored);
    // The backup password, kept in the clear by older versions, is left out
    // while the protection key is not loaded; the rest is written as read.
    Json expected = stored;
    expected["dav"]["password"] = "";
    // Compares the dumped text, so key order and the written form of numbers count as well as the
    // values.
    EXPECT_EQ(config.toJson().dump(), expected.dump());
    // The password was not written, so it can't come back. It is cleared in a copy of the original
    // before the two are compared; each other field has to survive.
    EXPECT_EQ(Config::fromJson(config.toJson()), config.copyWith([](Config& c) { c.dav->password.clear(); }));

    // Spot checks that the values landed in the right fields.
    EXPECT_EQ(config.profiles.at(0).url, QStringLiteral("https://sub.example.com/api/v1/client/subscribe?token=abc"));
    EXPECT_EQ(config.patchClashConfig.proxyGroups.at(1).type, GroupType::URLTest);
    EXPECT_EQ(config.patchClashConfig.externalController, ExternalControllerStatus::open);
    EXPECT_EQ(config.vpnProps.accessControl.mode, AccessControlMode::acceptSelected);
    EXPECT_EQ(config.themeProps.themeMode, ThemeMode::dark);
    EXPECT_TRUE(config.themeProps.textScale.scale.is_number_integer()) << "a number is kept as given";
    EXPECT_EQ(config.currentProfile()->id, QStringLiteral("1714550400123"));
}

TEST_F(ConfigTest, EmptyDocumentGivesEveryDefault)
{
    const Config config = Config::fromJson(Json::object());
    EXPECT_EQ(config, Config {});
    EXPECT_TRUE(config.profiles.isEmpty());
    EXPECT_FALSE(config.currentProfileId);
    EXPECT_FALSE(config.overrideDns);
    EXPECT_FALSE(config.dav);
    EXPECT_TRUE(config.networkProps.systemProxy);
    EXPECT_EQ(config.networkProps.bypassDomain.size(), 17);
    // Skips the first five entries and pins the rest in order. "172.2*" covers 172.20 to 172.29 in
    // one pattern, which is why the list goes from 172.19 straight to 172.30.
    EXPECT_EQ(config.networkProps.bypassDomain.mid(5),
              QStringList({ "localhost", "*.local", "127.*", "10.*", "172.16.*", "172.17.*", "172.18.*", "172.19.*",
                            "172.2*", "172.30.*", "172.31.*", "192.168.*" }));
    EXPECT_EQ(config.themeProps, defaultThemeProps);
    EXPECT_EQ(config.themeProps.themeMode, ThemeMode::light);
    EXPECT_EQ(config.themeProps.schemeVariant, SchemeVariant::content);
    // The colours carry their alpha in the top byte, so 0xFF795548 is 4286141768, past the largest
    // signed 32-bit value; hence the 64-bit elements.
    EXPECT_EQ(config.themeProps.primaryColors,
              QList<qint64>({ 0xFF795548, 0xFF03A9F4, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, 0xFFD8C0C3, 0xFF665390 }));
    EXPECT_TRUE(config.appSetting.testUrl.endsWith(QStringLiteral("/generate_204")));
    EXPECT_TRUE(config.appSetting.testUrl.startsWith(QStringLiteral("http://")));
    EXPECT_EQ(config.windowProps.width, 0.0);
    EXPECT_FALSE(config.windowProps.top);
    EXPECT_EQ(config.vpnProps.accessControl.mode, AccessControlMode::rejectSelected);
    EXPECT_EQ(config.patchClashConfig, ClashConfig {});

    const QString written = QString::fromStdString(Config {}.toJson().dump());
    // Absent values are written as null rather than left out.
    EXPECT_TRUE(written.contains(QStringLiteral(R"("currentProfileId":null,"overrideDns":false,"dav":null,)")));
}

TEST_F(ConfigTest, LegacyAccessControlMovesIntoVpnProps)
{
    // In the older layout the access control and its on/off flag stand at the top level. Reading
    // moves the object into vpnProps and turns the flag into its enable field.
    const Config moved = Config::compatibleFromJson(
        parse(R"({"accessControl": {"mode": "acceptSelected"}, "isAccessControl": true, "vpnProps": {}})"));
    EXPECT_TRUE(moved.vpnProps.accessControl.enable);
    EXPECT_EQ(moved.vpnProps.accessControl.mode, AccessControlMode::acceptSelected);
    // The old key is not written again, so a saved document is in the current layout.
    EXPECT_FALSE(QString::fromStdString(moved.toJson().dump()).contains(QStringLiteral("isAccessControl")));

    // Without a vpnProps object there is nothing to move the old values into, and the defaults
    // stay.
    const Config withoutVpn = Config::compatibleFromJson(
        parse(R"({"accessControl": {"mode": "acceptSelected"}, "isAccessControl": true})"));
    EXPECT_EQ(withoutVpn.vpnProps, VpnProps {});

    const Config textLegacy = Config::compatibleFromJson(
        parse(R"({"accessControl": "on", "isAccessControl": true, "vpnProps": {}, "overrideDns": true})"));
    // An old value that is not an object is dropped together with its flag, so enable stays off.
    EXPECT_EQ(textLegacy.vpnProps, VpnProps {});
    EXPECT_TRUE(textLegacy.overrideDns) << "the rest of the document still reads";
}

TEST_F(ConfigTest, TolerantAndStrictReaders)
{
    struct Case {
        const char* document;
        bool reads;
        const char* why;
    };
    // The line runs between a bad field and a bad section. A tun object with "mtu" as text falls
    // back to the default Tun, but a tun that is itself a text throws. Sections such as appSetting
    // have no fallback, so one malformed field fails the whole document.
    const Case cases[] = {
        { R"({"themeProps": {"themeMode": "sepia", "pureBlack": true}})", true, "bad theme mode -> default theme" },
        { R"({"themeProps": {"primaryColors": ["red"]}})", true, "bad colour list -> default theme" },
        { R"({"themeProps": "dark"})", false, "theme that is not an object" },
        { R"({"appSetting": {"autoRun": "yes"}})", false, "malformed appSetting" },
        { R"({"appSetting": "x"})", false, "appSetting that is not an object" },
        { R"({"patchClashConfig": {"tun": {"enable": true, "mtu": "1500"}}})", true, "bad tun -> default Tun" },
        { R"({"patchClashConfig": {"dns": {"fallback-filter": 3}}})", true, "bad dns -> default Dns" },
        { R"({"patchClashConfig": {"geox-url": {"mmdb": 1}}})", true, "bad geox-url -> default GeoXUrl" },
        { R"({"patchClashConfig": {"find-process-mode": "sometimes"}})", true, "unknown mode -> strict" },
        { R"({"patchClashConfig": {"tun": "on"}})", false, "tun that is not an object" },
        { R"({"patchClashConfig": {"mode": "Rule"}})", false, "mode with a capital letter" },
        { R"({"patchClashConfig": {"mixed-port": "7890"}})", false, "port as text" },
        { R"({"patchClashConfig": {"external-controller": "0.0.0.0:9090"}})", false, "other controller address" },
        { R"({"patchClashConfig": {"proxy-groups": [{"name": "G", "type": "Selector"}]}})", false, "member name" },
        { R"({"profiles": [{"id": "1"}]})", false, "profile without autoUpdateDuration" },
        { R"({"appRoutingRules": {"a.exe": 1}})", false, "routing target that is not text" },
        { R"({"currentProfileId": 5})", false, "id that is not text" },
        { R"([])", false, "not an object" },
    };
    for (const auto& c : cases) {
        // Each document is well-formed JSON, so a failure comes from the types and values in it,
        // not from its syntax.
        if (c.reads)
            EXPECT_NO_THROW(Config::compatibleFromJson(parse(c.document))) << c.why;
        else
            EXPECT_THROW(Config::compatibleFromJson(parse(c.document)), std::invalid_argument) << c.why;
    }

    const Config tolerant
        = Config::fromJson(parse(R"({"overrideDns": true, "themeProps": {"themeMode": "sepia", "pureBlack": true},
                  "patchClashConfig": {"mixed-port": 7890.9, "find-process-mode": "sometimes",
                                       "tun": {"enable": true, "mtu": "1500"}}})"));
    EXPECT_TRUE(tolerant.overrideDns);
    EXPECT_EQ(tolerant.themeProps, defaultThemeProps);
    // The fraction is cut off, not rounded: 7890.9 gives 7890.
    EXPECT_EQ(tolerant.patchClashConfig.mixedPort, 7890);
    EXPECT_EQ(tolerant.patchClashConfig.findProcessMode, FindProcessMode::strict);
    EXPECT_EQ(tolerant.patchClashConfig.tun, Tun {}) << "one bad field gives the whole default Tun";
}

TEST_F(ConfigTest, HotKeyModifiersAreASet)
{
    const auto action = HotKeyAction::fromJson(parse(R"({"action": "tun", "key": 65.7,
                                                         "modifiers": ["control", "alt", "control"]})"));
    EXPECT_EQ(action.key, 65);
    EXPECT_EQ(action.modifiers.size(), 2);
    // The second "control" is dropped and the others keep the order in which they first appeared,
    // so the output is stable.
    EXPECT_EQ(action.toJson().dump(), R"({"action":"tun","key":65,"modifiers":["control","alt"]})");
    // The action has no default, so a hot key without one is refused.
    EXPECT_THROW(HotKeyAction::fromJson(parse(R"({"key": 1})")), std::invalid_argument);
}

TEST_F(ConfigTest, LookupsAndCopies)
{
    Config config;
    Profile a, b;
    a.id = QStringLiteral("a");
    b.id = QStringLiteral("b");
    config.profiles = { a, b };
    config.currentProfileId = QStringLiteral("b");
    EXPECT_EQ(config.currentProfile()->id, QStringLiteral("b"));
    // An id that matches no profile gives no current profile; the lookup does not fall back to the
    // first one.
    EXPECT_FALSE(config.copyWith([](Config& c) { c.currentProfileId = QStringLiteral("gone"); }).currentProfile());

    // Because the copy is edited by a function, clearing an optional field can be told apart from
    // leaving it alone, as the next copy shows.
    const Config cleared = config.copyWith([](Config& c) { c.currentProfileId.reset(); });
    EXPECT_FALSE(cleared.currentProfileId);
    EXPECT_FALSE(cleared.currentProfile());
    EXPECT_EQ(config.currentProfileId, QStringLiteral("b")) << "the source is unchanged";
    const Config kept = config.copyWith([](Config& c) { c.overrideDns = true; });
    EXPECT_EQ(kept.currentProfileId, QStringLiteral("b")) << "a field not given keeps its value";

    // The current id is "s2" while the list holds only "s1", so the id in use is empty even though
    // one is stored.
    ScriptProps scripts { QStringLiteral("s2"), { Script { "s1", "one", "x" } } };
    EXPECT_FALSE(scripts.realId()) << "the current script was deleted";
    EXPECT_FALSE(scripts.currentScript());
    scripts.scripts.append(Script { "s2", "two", "y" });
    // The stored id counts again once its script exists: the answer is worked out from the list on
    // each call, not remembered.
    EXPECT_EQ(scripts.realId(), QStringLiteral("s2"));
    EXPECT_EQ(scripts.currentScript()->label, QStringLiteral("two"));
}

TEST_F(ConfigTest, DavTextLeavesThePasswordOut)
{
    const DAV dav { "https://dav", "me", "secret", "backup.zip" };
    // The text names the other three fields and omits the password altogether, without even a
    // masked form, so printing the settings does not reveal it.
    EXPECT_EQ(dav.toString(), QStringLiteral("DAV(uri: https://dav, user: me, fileName: backup.zip)"));
    // The password is required on reading, though it may be empty, as the written form above is.
    EXPECT_THROW(DAV::fromJson(parse(R"({"uri": "u", "user": "me"})")), std::invalid_argument);
}

TEST_F(ConfigTest, IconMapFirstMatchingExpressionWins)
{
    ProxiesStyle style;
    // Not a valid expression: it has to be passed over without stopping the search through the
    // later entries.
    style.iconMap.insert(QStringLiteral("[invalid"), QStringLiteral("never"));
    style.iconMap.insert(QStringLiteral("^HK"), QStringLiteral("hk"));
    // Also matches "HK 01", so insertion order decides. A map sorted by key would put "HK" before
    // "^HK", since 'H' (0x48) is below '^' (0x5E), and would return "later".
    style.iconMap.insert(QStringLiteral("HK"), QStringLiteral("later"));
    EXPECT_EQ(style.iconFor(QStringLiteral("HK 01")), QStringLiteral("hk"));
    EXPECT_FALSE(style.iconFor(QStringLiteral("hk 01"))) << "case-sensitive";
}
