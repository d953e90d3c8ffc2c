/*
 * Checks the network settings model against the stored configuration: which input it accepts,
 * which edits ask for a full set-up or a profile re-apply, and what its rows say. The fixture
 * replaces the services' side effects with counters and lists. A test drives the model by row id
 * through toggle, answerOption or answerInput, then reads the providers, the counters and the row
 * maps. Confirmations and toasts are recorded as text and compared with messages and toasts.
 */
#include "views/tools_fixture.h"

#include "desktop/quic_block.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/tools/network_settings_model.h"

using namespace kestivo;
using namespace kestivo::test;

namespace {

class NetworkSettingsTest : public ToolsFixture {
protected:
    // Takes the base fixture's services and overrides the ones these tests watch. The lambdas hold
    // this, so helperRunning is read when the model asks, not when the services are built.
    ToolsServices network()
    {
        auto s = services();
        s.setupClashConfigDebounce = [this] { ++setups; };
        // Keeps the argument of each call, so a test can check both how often the profile was
        // re-applied and with which silence flag.
        s.applyProfileDebounce = [this](bool silence) { applies.append(silence); };
        s.resetTunAdminDenied = [this] { ++adminResets; };
        s.savePreferences = [this] { ++saves; };
        s.checkIsAdmin = [this]() -> QCoro::Task<bool> { co_return helperRunning; };
        s.uninstallTunComponent = [this]() -> QCoro::Task<bool> {
            // checkIsAdmin reads the same flag, so a model that asks again after the removal finds
            // the helper gone.
            helperRunning = false;
            co_return true;
        };
        return s;
    }
    const ClashConfig& patch() { return holders->get(patchClashConfigProvider).state(); }
    // Rows sit two levels deep, as maps in the "rows" list of each section. The first match is
    // returned; an unknown id gives an empty map, whose values read as empty strings or 0.
    QVariantMap rowOf(const NetworkSettingsModel& model, const QString& id)
    {
        for (const QVariant& section : model.sections()) {
            for (const QVariant& r : section.toMap().value(QStringLiteral("rows")).toList()) {
                if (r.toMap().value(QStringLiteral("id")).toString() == id)
                    return r.toMap();
            }
        }
        return {};
    }

    int setups = 0, adminResets = 0, saves = 0;
    QList<bool> applies;
    bool helperRunning = false;
};

TEST_F(NetworkSettingsTest, PortValues)
{
    // These are one past each end of the range, a trailing letter, blanks, a sign and a fraction.
    for (const char* bad : { "0", "65536", "80a", "", "   ", "-1", "8080.5" }) {
        EXPECT_FALSE(NetworkSettingsModel::parsePort(QString::fromLatin1(bad))) << bad;
    }
    // Spaces around the number are dropped before it is parsed.
    EXPECT_EQ(NetworkSettingsModel::parsePort(QStringLiteral(" 8080 ")), 8080);
    EXPECT_EQ(NetworkSettingsModel::parsePort(QStringLiteral("65535")), 65535);

    NetworkSettingsModel model(network());
    EXPECT_EQ(model.validate(QStringLiteral("proxyPort"), QStringLiteral("0")),
              QStringLiteral("Port must be a number between 1–65535"));
    // answerInput checks the value itself and does not rely on validate() having been called:
    // 99999 leaves the default 7890 in place.
    model.answerInput(QStringLiteral("proxyPort"), true, QStringLiteral("99999"));
    EXPECT_EQ(patch().mixedPort, 7890);
    model.answerInput(QStringLiteral("proxyPort"), true, QStringLiteral(" 8080 "));
    EXPECT_EQ(patch().mixedPort, 8080);
    EXPECT_EQ(setups, 0) << "the port goes to the running core as a hot update";
    // With false as the second argument the answer is not taken, so the empty text cannot replace
    // 8080.
    model.answerInput(QStringLiteral("proxyPort"), false, QString());
    EXPECT_EQ(patch().mixedPort, 8080);
    EXPECT_EQ(rowOf(model, QStringLiteral("proxyPort")).value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("Set the Clash listening port · current 8080"));
}

TEST_F(NetworkSettingsTest, TestAddressValues)
{
    // The last three start like good addresses but hold a newline, a space in the host or a
    // control character, so checking the scheme and host prefix alone would not refuse them.
    for (const char* bad :
         { "ftp://example.com/x", "http://", "word", "https:///path", "", "javascript:alert(1)", "file:///etc/passwd",
           "http://a.example/\nGET /x", "http://a b.example/", "http://a.example/\x01" })
        EXPECT_FALSE(NetworkSettingsModel::isTestUrl(QString::fromLatin1(bad))) << bad;
    // The prefix has 18 characters, so this address has 201: a limit of 200 would fail here.
    EXPECT_TRUE(NetworkSettingsModel::isTestUrl(QStringLiteral("https://a.example/") + QString(183, u'x')));
    EXPECT_TRUE(NetworkSettingsModel::isTestUrl(QStringLiteral("https://example.com/generate_204")));
    EXPECT_TRUE(NetworkSettingsModel::isTestUrl(QStringLiteral(" http://127.0.0.1:8080 ")));

    NetworkSettingsModel model(network());
    model.answerInput(QStringLiteral("testUrl"), true, QStringLiteral("ftp://example.com"));
    // A refused address leaves the stored one as it was, here still the default.
    EXPECT_EQ(holders->get(appSettingProvider).state().testUrl, config_defaults::testUrl);
    model.answerInput(QStringLiteral("testUrl"), true, QStringLiteral(" https://example.com/a "));
    EXPECT_EQ(holders->get(appSettingProvider).state().testUrl, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(model.validate(QStringLiteral("testUrl"), QStringLiteral("word")),
              QStringLiteral("Please enter a valid http(s) URL"));
}

TEST_F(NetworkSettingsTest, ResetRestoresTheTunDefaultsAndKeepsThePort)
{
    NetworkSettingsModel model(network());
    model.toggle(QStringLiteral("tun"), true);
    EXPECT_EQ(adminResets, 1) << "switching TUN on asks for the helper service again";
    model.answerOption(QStringLiteral("tunStack"), 0);
    // Options are answered by their index: 2 picks 1400 from the list 9000, 1500, 1400.
    model.answerOption(QStringLiteral("tunMtu"), 2);
    model.answerInput(QStringLiteral("proxyPort"), true, QStringLiteral("8081"));
    EXPECT_TRUE(patch().tun.enable);
    EXPECT_EQ(patch().tun.stack, TunStack::gvisor);
    EXPECT_EQ(patch().tun.mtu, 1400);
    // The toggle, the stack and the port left this count alone, so the one save belongs to the
    // MTU.
    EXPECT_EQ(saves, 1) << "the MTU is saved at once";
    // This flag lives in a different provider from the TUN values, so the reset has to reach both.
    // It is switched off here so that its return to true can be seen.
    holders->get(vpnSettingProvider).updateState([](const VpnProps& p) {
        return p.copyWith([](VpnProps& v) { v.ipv6 = false; });
    });

    await(model.resetTun());
    EXPECT_EQ(messages.last(), QStringLiteral("Reset|Make sure to reset"));
    EXPECT_EQ(patch().tun, Tun {});
    // Comparing with Tun {} would pass whatever the defaults were, so the stack and the device
    // name are pinned by value.
    EXPECT_EQ(patch().tun.stack, TunStack::mips);
    EXPECT_EQ(patch().tun.device, QStringLiteral("Kestivo"));
    // The port is stored beside the tun part of the same config, not in it, and must come through
    // the reset unchanged.
    EXPECT_EQ(patch().mixedPort, 8081);
    EXPECT_TRUE(holders->get(vpnSettingProvider).state().ipv6);
}

TEST_F(NetworkSettingsTest, BypassEditorAndItsReset)
{
    NetworkSettingsModel model(network());
    // Raises the editor's signal directly, as an edit in it would. The model has to store the list
    // and then hand it back to the editor.
    Q_EMIT model.bypassModel()->changeRequested({ QStringLiteral("a.example") });
    EXPECT_EQ(holders->get(networkSettingProvider).state().bypassDomain, QStringList { "a.example" });
    EXPECT_EQ(model.bypassModel()->items(), QStringList { "a.example" });

    await(model.resetBypassList());
    const QStringList list = holders->get(networkSettingProvider).state().bypassDomain;
    // Stops the test on a wrong size before the slice below is compared: 5 leading entries that
    // are not spelled out here, plus the 12 listed, make 17.
    ASSERT_EQ(list.size(), 17);
    // The entry 172.2* covers 172.20 to 172.29 at once, which is why the list goes from 172.19.*
    // straight to 172.30.*.
    EXPECT_EQ(list.mid(5),
              (QStringList { "localhost", "*.local", "127.*", "10.*", "172.16.*", "172.17.*", "172.18.*", "172.19.*",
                             "172.2*", "172.30.*", "172.31.*", "192.168.*" }));
    EXPECT_EQ(model.bypassModel()->items(), list);
}

TEST_F(NetworkSettingsTest, SnifferAsksAFullSetUp)
{
    NetworkSettingsModel model(network());
    model.toggle(QStringLiteral("sniffer"), false);
    EXPECT_FALSE(patch().snifferEnable);
    EXPECT_EQ(setups, 1);
    model.toggle(QStringLiteral("allowLan"), true);
    EXPECT_TRUE(patch().allowLan);
    // Still 1 from the sniffer: allowing the LAN changes the stored config without asking for a
    // set-up.
    EXPECT_EQ(setups, 1);
}

TEST_F(NetworkSettingsTest, QuicStatusTexts)
{
    struct Case {
        std::optional<QuicEffective> effective;
        QuicBlockMode mode;
        Mode core;
        const char* text;
    };
    // In the direct and global cases the text does not follow the effective value: direct reads as
    // not blocked even with blockedByClient, and global goes by the chosen mode. In rule mode the
    // effective value picks the text, and without one the row falls back to the general
    // explanation.
    const Case cases[] {
        { QuicEffective::blockedByClient, QuicBlockMode::block, Mode::direct, "Currently not blocked" },
        { std::nullopt, QuicBlockMode::block, Mode::global, "Currently blocked" },
        { QuicEffective::blockedByProfile, QuicBlockMode::followProfile, Mode::global, "Currently not blocked" },
        { QuicEffective::blockedByClient, QuicBlockMode::block, Mode::rule, "Currently blocked" },
        { QuicEffective::blockedByProfile, QuicBlockMode::followProfile, Mode::rule,
          "Blocked by a rule in the subscription" },
        { QuicEffective::blockedByUserRule, QuicBlockMode::allow, Mode::rule, "Blocked by your custom rule" },
        { QuicEffective::blockedExceptUserRules, QuicBlockMode::block, Mode::rule,
          "Blocked, except traffic matched by your own rules" },
        { QuicEffective::partlyByProfile, QuicBlockMode::followProfile, Mode::rule,
          "Blocked for some sites by the subscription" },
        { QuicEffective::notBlocked, QuicBlockMode::allow, Mode::rule, "Currently not blocked" },
        { std::nullopt, QuicBlockMode::block, Mode::rule,
          "Rejects UDP 443 so apps fall back to TCP, which is steadier on most routes" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkSettingsModel::quicStatus(c.effective, c.mode, c.core), QString::fromUtf8(c.text));
}

TEST_F(NetworkSettingsTest, QuicModeChangeReappliesTheProfileOnlyWhenItChanges)
{
    NetworkSettingsModel model(network());
    // Block is already the mode at this point, so choosing it again must not re-apply the profile.
    await(model.chooseQuicMode(QuicBlockMode::block));
    EXPECT_TRUE(applies.isEmpty());
    await(model.chooseQuicMode(QuicBlockMode::allow));
    EXPECT_EQ(quic.mode(), QuicBlockMode::allow);
    // Exactly one call, made with the silence flag set.
    EXPECT_EQ(applies, QList<bool> { true });
    // Only the start is compared, because the mode's name is followed by a status text that has
    // its own test.
    EXPECT_TRUE(rowOf(model, QStringLiteral("quic"))
                    .value(QStringLiteral("subtitle"))
                    .toString()
                    .startsWith(QStringLiteral("Allow · ")));
}

TEST_F(NetworkSettingsTest, MtuTexts)
{
    // Stored before the model is built, so the model starts from an MTU that its option list does
    // not offer.
    holders->get(patchClashConfigProvider).updateState([](const ClashConfig& c) {
        return c.copyWith([](ClashConfig& n) { n.tun.mtu = 1280; });
    });
    NetworkSettingsModel model(network());
    const QVariantMap mtu = rowOf(model, QStringLiteral("tunMtu"));
    EXPECT_EQ(mtu.value(QStringLiteral("subtitle")).toString(), QStringLiteral("1280"));
    // 1280 matches none of the three options, so the index falls back to 0, the entry for 9000,
    // while the subtitle keeps the real number.
    EXPECT_EQ(mtu.value(QStringLiteral("optionIndex")).toInt(), 0);
    EXPECT_EQ(mtu.value(QStringLiteral("options")).toStringList(),
              (QStringList { "9000（default, fastest）", "1500（more stable, slightly slower）",
                             "1400（more stable, slightly slower）" }));
    EXPECT_EQ(NetworkSettingsModel::mtuSubtitle(9000), QStringLiteral("9000（default）"));
}

TEST_F(NetworkSettingsTest, RemovalRowShowsOnlyWhileTheHelperRuns)
{
    {
        NetworkSettingsModel model(network());
        // Waits for rows to exist first; on an empty list the check below would pass without
        // showing anything.
        ASSERT_TRUE(waitUntil([&] { return !model.rowIds().isEmpty(); }));
        // Gives the helper check time to answer, so the row is missing because of its answer and
        // not because it is still pending.
        spin(std::chrono::milliseconds(20));
        EXPECT_FALSE(model.rowIds().contains(QStringLiteral("tunUninstall")));
    }
    helperRunning = true;
    NetworkSettingsModel model(network());
    // The helper check is a coroutine, so its answer may come after the constructor returns; the
    // row depends on it.
    ASSERT_TRUE(waitUntil([&] { return model.helperRunning(); }));
    EXPECT_TRUE(model.rowIds().contains(QStringLiteral("tunUninstall")));
    await(model.removeTunComponent());
    EXPECT_EQ(messages.last(),
              QStringLiteral("Remove TUN component|TUN mode will be turned off and will need authorization again "
                             "next time. Remove the component?"));
    EXPECT_EQ(toasts.last(), QStringLiteral("TUN component removed"));
    EXPECT_FALSE(model.rowIds().contains(QStringLiteral("tunUninstall")));
}

TEST_F(NetworkSettingsTest, TheTunRowSaysWhenTheCoreFellBackToTheSystemProxy)
{
    NetworkSettingsModel model(network());
    int changes = 0;
    QObject::connect(&model, &NetworkSettingsModel::changed, [&changes] { ++changes; });
    // Builds the row anew on each call, so every assertion sees the text as it stands after the
    // step before it.
    const auto subtitle
        = [&] { return rowOf(model, QStringLiteral("tun")).value(QStringLiteral("subtitle")).toString(); };
    holders->get(tunFallbackProvider).onFallback(true);
    // At least one signal is enough: how many a fallback raises is not part of the rule.
    EXPECT_GE(changes, 1);
    // Here the helper service does TUN: no note about an elevated client.
    EXPECT_EQ(subtitle(), QString()) << "TUN is off: nothing fell back";
    model.toggle(QStringLiteral("tun"), true);
    // No second onFallback(true) is needed: the fallback reported while TUN was off was
    // remembered, and shows as soon as TUN is on.
    EXPECT_TRUE(subtitle().startsWith(QStringLiteral("The TUN component is unavailable"))) << subtitle().toStdString();
    holders->get(tunFallbackProvider).onFallback(false);
    EXPECT_EQ(subtitle(), QString());
}

} // namespace
