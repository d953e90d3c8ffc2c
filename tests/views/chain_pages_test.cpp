// The proxy chain page, its node picker and add-node sheet, and the chain
// issue banner, over the real chain state and a store in a private home.
// The controller is a stand-in whose groups the test sets; its rebuild does
// nothing (the chain state's own tests cover the core side).

#include "chains/proxy_chain_notifier.h"
#include "common/security/profile_crypto.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/quick_harness.h"
#include "support/secure_store_fixture.h"
#include "ui/theme.h"
#include "ui/toast_host.h"
#include "ui/zuvi_ui_skin.h"
#include "views/chains/add_node_sheet_model.h"
#include "views/chains/node_picker_model.h"
#include "views/chains/proxy_chain_issue_banner_model.h"
#include "views/chains/proxy_chain_page_model.h"
#include "views/views_state_fixture.h"

#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// Returns the text in whichever language is active, which ChainViews sets to English. The plain
// tests below set no language, but their expected and actual texts both come from the active one,
// so they agree.
QString en(const char* key, const QVariantList& args = {})
{
    return Localization::instance().t(QString::fromLatin1(key), args);
}

// A complete Shadowsocks node under a chosen name, for tests that need a node of the user's own
// and care only about its name.
Json ssNode(const QString& name)
{
    return Json { { "name", name.toStdString() }, { "type", "ss" },   { "server", "127.0.0.1" }, { "port", 443 },
                  { "cipher", "aes-128-gcm" },    { "password", "p" } };
}

/// The home, keys and secure store of the account tests, for one view test.
struct ChainHome : AccountFixture {
    // gtest leaves TestBody abstract. The empty body lets this fixture be created as an ordinary
    // member of another fixture.
    void TestBody() override { }
    // gtest does not run the set-up of a fixture held as a member, so up and down let the owner
    // call these protected steps itself.
    void up() { SetUp(); }
    void down() { TearDown(); }
    QString dir() const { return home.path(); }
    static void write(const QString& path, const QByteArray& bytes) { writeFile(path, bytes); }
};

// Joins the view harness with a private home and a notifier over the store in it. groups stands
// for what the core reports; tests change it through provide, and the notifier reads it back
// through its port.
class ChainViews : public ViewsStateFixture {
protected:
    // The home must exist before a test writes a store or calls start. Language and toast host are
    // shared by the process, so each test begins by setting them.
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        chainHome.up();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        ToastHost::instance()->attach();
    }
    // Takes things down from user to used: the view first, then the notifier it shows, then the
    // home that holds the store. Language and theme are reset at the end because shipped changes
    // them for the whole process.
    void TearDown() override
    {
        root.reset();
        notifier.reset();
        ToastHost::instance()->detach();
        chainHome.down();
        ViewsStateFixture::TearDown();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
    }

    QString file() const { return ProxyChainStore::filePath(chainHome.dir()); }
    // Writes the record as plain JSON. It has to happen before start, since the notifier takes the
    // store's content when it loads.
    void writeStore(const ProxyChainData& data)
    {
        ChainHome::write(file(), QByteArray::fromStdString(data.toJson().dump()));
    }

    // Creates the notifier over the store in the private home and returns once it has loaded. The
    // port's calls succeed or return nothing without a core behind them. Models built on the
    // returned reference depend on the notifier member, which the next start replaces.
    ProxyChainNotifier& start()
    {
        ProxyChainControllerPort port;
        port.setupClashConfig = []() -> QCoro::Task<std::optional<ProxyChainApplyResult>> { co_return std::nullopt; };
        port.updateGroups = []() -> QCoro::Task<> { co_return; };
        port.changeProxy = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        // Reads the member at the time of the call, so a later provide is seen without a new
        // notifier.
        port.groups = [this] { return groups; };
        port.mode = [] { return Mode::rule; };
        // The new notifier is built before the assignment destroys the old one. A test that
        // rewrites the store therefore resets the member first, so that two notifiers never share
        // the file.
        notifier = std::make_unique<ProxyChainNotifier>(
            port, std::make_unique<ProxyChainStore>(chainHome.dir(), [](const QString&) {}), [](const QString&) {});
        // Loading ends later than construction, so the event loop has to run. EXPECT is used
        // because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return notifier->isLoaded(); }));
        return *notifier;
    }

    /// The core's groups: one selector over these plain nodes.
    void provide(const QStringList& names)
    {
        Group proxy;
        proxy.name = QStringLiteral("Proxy");
        for (const QString& name : names)
            proxy.all.append(Proxy { name, QStringLiteral("Shadowsocks"), std::nullopt });
        groups = { proxy };
        // Groups given before start are simply read through the port. A notifier that already
        // exists has to be told, as it then checks its chains against the new names.
        if (notifier)
            notifier->groupsChanged();
    }

    // Selects language, skin and theme for a grab. It is called before load, so the page is built
    // with these settings from the start.
    void shipped(const char* language, bool dark)
    {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }

    static QString toast() { return ToastHost::instance()->text(); }
    // An item that does not exist counts as not shown, which lets a test check for absence without
    // handling a null pointer.
    bool shown(const char* name) const { return find(name) && find(name)->isVisible(); }

    ChainHome chainHome;
    QList<Group> groups;
    std::unique_ptr<ProxyChainNotifier> notifier;
};

// --- The add-node form -------------------------------------------------------

TEST(AddNodeForm, RefusesAnEmptyNameOrServerAndAPortOutOfRange)
{
    // Beside the numbers just outside 1 to 65535, these are texts that are no number: letters,
    // nothing, a space between digits, a doubled sign and a hex prefix without digits. All give
    // the same message as an empty name or server.
    for (const char* port : { "0", "65536", "abc", "", "1 2", "--1", "0x" })
        EXPECT_EQ(AddNodeSheetModel::buildNode(QStringLiteral("socks5"), QStringLiteral("n"), QStringLiteral("h"),
                                               QString::fromLatin1(port), {}, {})
                      .error,
                  en("fillNameServerPort"))
            << port;
    // The name is trimmed before the check, so spaces alone count as empty.
    EXPECT_FALSE(AddNodeSheetModel::buildNode(QStringLiteral("socks5"), QStringLiteral("   "), QStringLiteral("h"),
                                              QStringLiteral("1"), {}, {})
                     .node);
    // Both bounds pass. Spaces around the number, a plus sign and hex notation are accepted as
    // well: 0x1BB is 256 + 176 + 11 = 443.
    for (const char* port : { "1", " 65535 ", "+443", "0x1BB" })
        EXPECT_TRUE(AddNodeSheetModel::buildNode(QStringLiteral("socks5"), QStringLiteral("n"), QStringLiteral("h"),
                                                 QString::fromLatin1(port), {}, {})
                        .node)
            << port;
    EXPECT_EQ(AddNodeSheetModel::parsePort(QStringLiteral("0x1BB")), 443);
}

TEST(AddNodeForm, NamesTheMissingRequiredFieldsWithTheIdeographicComma)
{
    // Only psk is filled in, and the message does not concern it because it is optional. The three
    // required fields are named in a fixed order and joined by the ideographic comma, whatever the
    // language.
    const auto wg
        = AddNodeSheetModel::buildNode(QStringLiteral("wireguard"), QStringLiteral("w"), QStringLiteral("h"),
                                       QStringLiteral("51820"), { { QStringLiteral("psk"), QStringLiteral("k") } }, {});
    EXPECT_FALSE(wg.node);
    EXPECT_EQ(wg.error,
              en("stillNeedToFill", { en("privateKey") + u'、' + en("publicKey") + u'、' + en("ipAddress") }));
    // Spaces alone are no value.
    const auto hy = AddNodeSheetModel::buildNode(QStringLiteral("hysteria2"), QStringLiteral("h"), QStringLiteral("h"),
                                                 QStringLiteral("1"),
                                                 { { QStringLiteral("password"), QStringLiteral("  ") } }, {});
    // A single missing field is named without a separator, and the text of two spaces is treated
    // like an empty one.
    EXPECT_EQ(hy.error, en("stillNeedToFill", { en("password") }));
}

TEST(AddNodeForm, BuildsEachTypesKeysInOrder)
{
    using Values = QHash<QString, QString>;
    // values holds typed text by field key, choices the picked options, and json the exact text
    // the node must dump to. A field left out of both stays at the form's default.
    struct Case {
        const char* type;
        Values values;
        Values choices;
        const char* json;
    };
    // Several rows check what is left out. Typed ws-path is dropped when the network is grpc, and
    // ws without a path adds no options. An obfs text without its password writes neither key, and
    // vless without SNI or Reality key gets no tls. Others check what is filled in: the vmess and
    // ss ciphers, alterId 0, the congestion controller, and an empty tuic password.
    const Case cases[] = {
        { "http", {}, {}, R"({"name":"n","type":"http","server":"h","port":8,"udp":true,"tls":false})" },
        { "socks5",
          { { "username", " u " }, { "password", "pw" } },
          {},
          R"({"name":"n","type":"socks5","server":"h","port":8,"udp":true,"username":"u","password":"pw"})" },
        // A Reality key and no SNI: TLS with the key only, no server name.
        { "vless",
          { { "uuid", "id" }, { "pbk", "K" }, { "servername", "" } },
          { { "flow", "(empty)" } },
          R"({"name":"n","type":"vless","server":"h","port":8,"udp":true,"uuid":"id","tls":true,)"
          R"("reality-opts":{"public-key":"K"}})" },
        { "vless",
          { { "uuid", "id" }, { "servername", "s" }, { "sid", "ab" } },
          { { "flow", "xtls-rprx-vision" } },
          R"({"name":"n","type":"vless","server":"h","port":8,"udp":true,"uuid":"id","tls":true,"servername":"s",)"
          R"("flow":"xtls-rprx-vision"})" },
        { "vless",
          { { "uuid", "id" } },
          {},
          R"({"name":"n","type":"vless","server":"h","port":8,"udp":true,"uuid":"id"})" },
        { "vmess",
          { { "uuid", "id" } },
          { { "network", "ws" } },
          R"({"name":"n","type":"vmess","server":"h","port":8,"udp":true,"uuid":"id","alterId":0,"cipher":"auto",)"
          R"("network":"ws"})" },
        { "vmess",
          { { "uuid", "id" }, { "grpc-sn", "svc" }, { "ws-path", "/p" } },
          { { "network", "grpc" } },
          R"({"name":"n","type":"vmess","server":"h","port":8,"udp":true,"uuid":"id","alterId":0,"cipher":"auto",)"
          R"("network":"grpc","grpc-opts":{"grpc-service-name":"svc"}})" },
        { "ss",
          { { "password", "pw" } },
          {},
          R"({"name":"n","type":"ss","server":"h","port":8,"udp":true,"cipher":"aes-128-gcm","password":"pw"})" },
        // Any obfs text with a password means salamander.
        { "hysteria2",
          { { "password", "pw" }, { "obfs", "whatever" }, { "obfs-password", "op" } },
          {},
          R"({"name":"n","type":"hysteria2","server":"h","port":8,"udp":true,"password":"pw","obfs":"salamander",)"
          R"("obfs-password":"op"})" },
        { "hysteria2",
          { { "password", "pw" }, { "obfs", "salamander" } },
          {},
          R"({"name":"n","type":"hysteria2","server":"h","port":8,"udp":true,"password":"pw"})" },
        { "tuic",
          { { "uuid", "id" }, { "sni", "s" } },
          {},
          R"({"name":"n","type":"tuic","server":"h","port":8,"udp":true,"uuid":"id","password":"","sni":"s",)"
          R"("congestion-controller":"bbr"})" },
        { "wireguard",
          { { "private-key", "a" }, { "public-key", "b" }, { "ip", "10.0.0.2" }, { "psk", "c" } },
          {},
          R"({"name":"n","type":"wireguard","server":"h","port":8,"udp":true,"private-key":"a","public-key":"b",)"
          R"("ip":"10.0.0.2","pre-shared-key":"c"})" },
    };
    // The name is passed as " n " and expected as "n", so each row also checks the trimming.
    for (const Case& c : cases) {
        const auto result = AddNodeSheetModel::buildNode(QString::fromLatin1(c.type), QStringLiteral(" n "),
                                                         QStringLiteral("h"), QStringLiteral("8"), c.values, c.choices);
        // Stops before the dereference below if the node was refused, and prints the form's own
        // message.
        ASSERT_TRUE(result.node) << c.type << ' ' << result.error.toStdString();
        // Comparing the dumped text makes the order of the keys part of the check, which comparing
        // two JSON objects need not do.
        EXPECT_EQ(result.node->dump(), c.json) << c.type;
    }
}

TEST(AddNodeForm, TextTypedUnderOneTypeIsKeptForEveryTypeSharingTheKey)
{
    // The form works here without a picker behind it, since typing and switching types stay within
    // the form.
    AddNodeSheetModel form(nullptr);
    form.setTypeIndex(int(AddNodeSheetModel::typeKeys().indexOf(QStringLiteral("trojan"))));
    form.setFieldText(QStringLiteral("password"), QStringLiteral("s3cret"));
    // Trojan has no uuid field, so this text is dropped and not stored for later; the end of the
    // test relies on that.
    form.setFieldText(QStringLiteral("uuid"), QStringLiteral("not shown yet"));
    form.setTypeIndex(0);
    ASSERT_EQ(form.type(), QStringLiteral("socks5"));
    const QVariantMap password = form.fields().at(1).toMap();
    // The value typed under trojan appears in socks5's password field, because texts are kept by
    // key and not by type. The label is worked out anew for each type, and here the password is
    // optional.
    EXPECT_EQ(password[QStringLiteral("value")], QStringLiteral("s3cret"));
    EXPECT_EQ(password[QStringLiteral("label")], en("password") + QStringLiteral(" (") + en("optional") + u')');
    EXPECT_TRUE(password[QStringLiteral("secret")].toBool());
    // A field never shown takes no text: vless starts with an empty UUID.
    form.setTypeIndex(int(AddNodeSheetModel::typeKeys().indexOf(QStringLiteral("vless"))));
    EXPECT_EQ(form.fields().at(0).toMap()[QStringLiteral("value")], QString());
    // A choice field with nothing picked shows the label of the empty option, not a blank.
    EXPECT_EQ(form.fields().at(4).toMap()[QStringLiteral("value")], en("emptyOption"));
}

// --- The banner's message -----------------------------------------------------

TEST(ChainIssueBanner, NamesEachProblemThenHowToChooseAgain)
{
    // The first two values name a missing entry and a missing exit, the third an exit that is
    // blocked by being in a provider. Each value that is set gives one line, and the hint follows
    // as the last.
    ProxyChainIssue both { QStringLiteral("A"), QStringLiteral("B"), std::nullopt };
    EXPECT_EQ(ProxyChainIssueBannerModel::messageOf(both, true),
              en("chainMissingEntry", { "A" }) + u'\n' + en("chainMissingExit", { "B" }) + u'\n'
                  + en("chainNotActiveTapHint"));
    // The second argument of messageOf decides only the closing line: true asks for a tap, false
    // says to choose again.
    ProxyChainIssue provider { std::nullopt, std::nullopt, QStringLiteral("C") };
    EXPECT_EQ(ProxyChainIssueBannerModel::messageOf(provider, false),
              en("chainExitInProvider", { "C" }) + u'\n' + en("chainNotActiveReselect"));
}

// --- The page's names and controls ---------------------------------------------

TEST_F(ChainViews, ChainNamesNumberRepeatsCutLongLabelsAndFollowTheSequence)
{
    // Ten letters longer than the limit of 30 that the third tab's name is cut to.
    const QString long40 = QString(40, QLatin1Char('L'));
    // The last value of each chain is its sequence number, here 1, 3 and 2, and differs from its
    // position. The second tab therefore reads "3", which shows that unnamed chains are numbered
    // by sequence.
    writeStore(ProxyChainData(
        Json::array(), { ChainDef { {}, {}, {}, 1 }, ChainDef { {}, {}, {}, 3 }, ChainDef { {}, {}, long40, 2 } }, 0));
    ProxyChainPageModel page(&start());
    const QVariantList tabs = page.tabs();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0].toMap()[QStringLiteral("name")], en("proxyChain"));
    EXPECT_EQ(tabs[1].toMap()[QStringLiteral("name")], en("proxyChain") + QStringLiteral(" 3"));
    EXPECT_EQ(tabs[2].toMap()[QStringLiteral("name")], QString(30, QLatin1Char('L')));
    // The title is the active chain's name behind a link sign, which the tabs leave out.
    EXPECT_EQ(page.title(), QStringLiteral("🔗 ") + en("proxyChain"));

    // Two chains labelled alike in the store read X and X 2.
    EXPECT_EQ(ProxyChainPageModel::displayNames(ProxyChainData(
                  Json::array(),
                  { ChainDef { {}, {}, QStringLiteral("X"), 1 }, ChainDef { {}, {}, QStringLiteral("X"), 2 } })),
              (QStringList { QStringLiteral("🔗 X"), QStringLiteral("🔗 X 2") }));
}

TEST_F(ChainViews, DeleteAndNewChainAppearOnlyWhereTheyCanAct)
{
    ProxyChainPageModel page(&start());
    EXPECT_FALSE(page.canDelete()) << "a single empty chain";
    await(notifier->setEntry(QStringLiteral("A")));
    EXPECT_TRUE(page.canDelete()) << "a single chain with an entry";
    // Deleting the only chain empties it instead of removing it, so one chain remains and the page
    // still has something to show.
    page.deleteChain();
    ASSERT_TRUE(waitUntil([&] { return notifier->data().entry() == std::nullopt; }));
    EXPECT_EQ(notifier->data().chains().size(), 1);
    settle(200); // the save that follows the published record

    QList<ChainDef> eight;
    for (int i = 1; i <= 8; ++i)
        eight.append(ChainDef { QStringLiteral("A"), QStringLiteral("B"), {}, i });
    // The old notifier goes before the file is written, so the one created by the next start loads
    // these eight chains.
    notifier.reset();
    // The final 2 is the index of the active chain, which is why the third tab is the current one.
    writeStore(ProxyChainData(Json::array(), eight, 2));
    ProxyChainPageModel full(&start());
    // Eight chains are the limit at which the page stops offering another.
    EXPECT_FALSE(full.canAddChain());
    EXPECT_TRUE(full.active());
    EXPECT_EQ(full.tabs().size(), 8);
    EXPECT_TRUE(full.tabs()[2].toMap()[QStringLiteral("current")].toBool());
}

TEST_F(ChainViews, ALockedStoreIsDiscardedAtOnceAndThePageEmpties)
{
    // The key is made up on the spot and is not one the home holds. The store can then be found
    // but not read, and the notifier loads in the locked state.
    ChainHome::write(file(), ProfileCrypto::encrypt(R"({"nodes":[]})", QByteArray(16, char(0x33))));
    ProxyChainPageModel page(&start());
    ASSERT_TRUE(page.locked());
    // Declared after the page model, so it runs before the model is destroyed, also when an ASSERT
    // leaves the test early. Without it the fixture's view would outlive the local model it is
    // bound to.
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &page);
    ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));
    EXPECT_TRUE(shown("chain-locked-banner"));
    grab(QStringLiteral("chain_page_locked"));
    tap(find("chain-discard"));
    // One tap is enough: there is no second step to confirm. The lock, the file and the banner
    // must all go, and the data must equal an empty record.
    ASSERT_TRUE(waitUntil([&] { return !page.locked(); }));
    EXPECT_FALSE(QFile::exists(file()));
    settle(50);
    EXPECT_FALSE(shown("chain-locked-banner"));
    EXPECT_EQ(notifier->data(), ProxyChainData::empty());
}

/// The user's road: the entry picker over provider and own nodes, a pick, the
/// same node refused for the other slot, a node deleted that the other slot
/// held.
TEST_F(ChainViews, PickingEntryAndExitThroughThePicker)
{
    // "Mine" is offered by the provider before the user adds a node of that name, so the added
    // node has to take the next free name.
    provide({ QStringLiteral("HK 01"), QStringLiteral("Mine") });
    ProxyChainNotifier& n = start();
    ASSERT_TRUE(await(n.addManual(ssNode(QStringLiteral("Mine")))));
    ASSERT_EQ(n.data().nodes()[0]["name"], "Mine 2") << "a provider node holds the name";
    await(n.renameNode(QStringLiteral("Mine 2"), QStringLiteral("Own")));
    // After the rename the provider lists an "Own" too. The picker then has two rows of that name,
    // one of each kind.
    provide({ QStringLiteral("HK 01"), QStringLiteral("JP 01"), QStringLiteral("Own") });

    ProxyChainPageModel page(&n);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &page);
    ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));
    EXPECT_FALSE(find("chain-connector-0")->childItems().isEmpty());

    tap(find("chain-slot-exit"));
    ASSERT_TRUE(waitUntil([&] { return page.picker() != nullptr && shown("picker-card-Own"); }));
    // Lets the sheet come to rest after it appears, so the tap meets the card where it finally
    // lies.
    settle(300);
    tap(find("picker-card-Own"));
    ASSERT_TRUE(waitUntil([&] { return n.data().exit() == QStringLiteral("Own"); }));
    EXPECT_EQ(page.picker(), nullptr) << "a pick closes the sheet";

    tap(find("chain-slot-entry"));
    ASSERT_TRUE(waitUntil([&] { return page.picker() != nullptr && shown("picker-card-HK 01"); }));
    settle(300);
    NodePickerModel* picker = page.picker();
    // Looks a row up by name and kind, because "Own" occurs under both. The lambda holds picker by
    // reference, so once the variable is set to a later picker it searches that one. It returns
    // null if there is no such row.
    const auto row = [&picker](const QString& name, NodePickerModel::Kind kind) -> const NodePickerModel::Row* {
        for (const auto& r : picker->rows())
            if (r.name == name && r.kind == kind)
                return &r;
        return nullptr;
    };
    ASSERT_TRUE(row(QStringLiteral("Own"), NodePickerModel::CustomNode));
    // Both rows named Own are closed to the entry slot, for different reasons: one is the node
    // already used as exit, the other shares its name with one of the user's nodes. HK 01 stays
    // open.
    EXPECT_TRUE(row(QStringLiteral("Own"), NodePickerModel::CustomNode)->disabled) << "the exit's node";
    EXPECT_TRUE(row(QStringLiteral("Own"), NodePickerModel::ProviderNode)->disabled) << "named like an own node";
    EXPECT_FALSE(row(QStringLiteral("HK 01"), NodePickerModel::ProviderNode)->disabled);
    // The model refuses by itself too, not only through the disabled card: pick returns false and
    // a toast gives the reason.
    EXPECT_FALSE(picker->pick(QStringLiteral("Own")));
    EXPECT_EQ(toast(), en("entryExitSameNode"));
    grab(QStringLiteral("chain_picker_disabled"));

    tap(find("picker-card-HK 01"));
    // Active needs both slots: the exit Own was set above, and this tap adds the entry.
    ASSERT_TRUE(waitUntil([&] { return n.data().active(); }));
    settle(300);
    EXPECT_TRUE(page.active());
    grab(QStringLiteral("chain_page_active"));

    // Deleting the exit's node from the open entry picker empties the exit.
    tap(find("chain-slot-entry"));
    ASSERT_TRUE(waitUntil([&] { return page.picker() != nullptr && shown("picker-delete-Own"); }));
    settle(300);
    // Picking closed the earlier sheet and its model with it, so the pointer has to be fetched
    // again before row is used.
    picker = page.picker();
    tap(find("picker-delete-Own"));
    ASSERT_TRUE(waitUntil([&] { return n.data().exit() == std::nullopt; }));
    // With its last own node gone, the section holds a nameless placeholder row instead. The
    // entry, which used another node, is untouched.
    EXPECT_FALSE(row(QStringLiteral("Own"), NodePickerModel::CustomNode));
    EXPECT_TRUE(row(QString(), NodePickerModel::CustomEmpty));
    EXPECT_EQ(n.data().entry(), QStringLiteral("HK 01"));
}

/// A small button inside a tappable card or slot does only its own deed: the
/// card or slot beneath it does not take the same tap as well.
TEST_F(ChainViews, AButtonInsideACardOrSlotDoesNotAlsoTapWhatHoldsIt)
{
    provide({ QStringLiteral("HK 01") });
    ProxyChainNotifier& n = start();
    // Two own nodes, so that one can be deleted while the other remains for the final pick.
    ASSERT_TRUE(await(n.addManual(ssNode(QStringLiteral("Own")))));
    ASSERT_TRUE(await(n.addManual(ssNode(QStringLiteral("Spare")))));
    ProxyChainPageModel page(&n);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &page);
    ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));

    tap(find("chain-slot-exit"));
    ASSERT_TRUE(waitUntil([&] { return page.picker() != nullptr && shown("picker-rename-Own"); }));
    settle(300);
    tap(find("picker-rename-Own"));
    ASSERT_TRUE(waitUntil([&] { return shown("chain-rename-field"); }));
    // The rename button lies inside the card. If the card took the tap as well, the exit would be
    // set and the picker closed, and these two checks look for exactly that.
    EXPECT_NE(page.picker(), nullptr) << "renaming keeps the picker open";
    EXPECT_EQ(n.data().exit(), std::nullopt) << "renaming picks nothing";
    tap(find("chain-rename-cancel"));
    settle(300);

    tap(find("picker-delete-Spare"));
    ASSERT_TRUE(waitUntil([&] { return n.data().nodes().size() == 1; }));
    EXPECT_NE(page.picker(), nullptr) << "deleting keeps the picker open";
    EXPECT_EQ(n.data().exit(), std::nullopt) << "deleting picks nothing";

    // The counterpart: a tap on the card itself does pick the node and close the picker, so the
    // unchanged exit above was not due to a card that ignores taps.
    tap(find("picker-card-Own"));
    ASSERT_TRUE(waitUntil([&] { return n.data().exit() == QStringLiteral("Own") && page.picker() == nullptr; }));
    settle(300);
    tap(find("chain-clear-exit"));
    ASSERT_TRUE(waitUntil([&] { return n.data().exit() == std::nullopt; }));
    // Leaves time for a picker to open if the slot beneath had taken the tap, before its absence
    // is checked.
    settle(300);
    EXPECT_EQ(page.picker(), nullptr) << "clearing a slot opens no picker";
}

/// The add-node sheet over the picker: a pasted link adds a node and closes
/// the sheet; a refused paste keeps it open; the form's secrets echo hidden.
TEST_F(ChainViews, AddingNodesByPasteAndTheFormsSecretsStayHidden)
{
    // No groups are provided and no node is stored, so the picker opens with its empty states,
    // which the first grab shows.
    ProxyChainNotifier& n = start();
    ProxyChainPageModel page(&n);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &page);
    ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));
    tap(find("chain-slot-exit"));
    ASSERT_TRUE(waitUntil([&] { return shown("picker-add-node"); }));
    settle(300);
    grab(QStringLiteral("chain_picker_empty"));
    tap(find("picker-add-node"));
    ASSERT_TRUE(waitUntil([&] { return page.picker()->addNode() != nullptr && shown("add-node-parse"); }));
    settle(300);
    // Kept to compare after the refused paste: the same pointer shows that the sheet was not
    // closed and opened anew.
    AddNodeSheetModel* form = page.picker()->addNode();
    grab(QStringLiteral("chain_add_node_paste"));

    // Contains no link, so parsing finds no node and only a toast appears.
    form->setPasteText(QStringLiteral("just some words"));
    tap(find("add-node-parse"));
    ASSERT_TRUE(waitUntil([&] { return toast() == en("noValidNodesParsed"); }));
    EXPECT_EQ(page.picker()->addNode(), form) << "the sheet stays open";

    tap(find("add-node-tab-manual"));
    // Trojan is chosen because it has a password field to inspect.
    form->setTypeIndex(int(AddNodeSheetModel::typeKeys().indexOf(QStringLiteral("trojan"))));
    settle(100);
    QQuickItem* password = find("add-node-field-password");
    ASSERT_TRUE(password && password->isVisible());
    // Searched inside the password field, since the name of the input says nothing about which
    // field it belongs to.
    QQuickItem* input = quick::findItem(password, QStringLiteral("chain-field-input"));
    ASSERT_TRUE(input);
    // 2 is the value of TextInput.Password in Qt Quick, which shows a mask character for each one
    // typed.
    EXPECT_EQ(input->property("echoMode").toInt(), 2) << "a password echoes hidden";
    grab(QStringLiteral("chain_add_node_manual"));

    tap(find("add-node-tab-paste"));
    // The part after the # gives the node its name, so the new card is expected as Home.
    form->setPasteText(QStringLiteral("socks5://127.0.0.1:1080#Home"));
    tap(find("add-node-parse"));
    ASSERT_TRUE(waitUntil([&] { return toast() == en("nodesAddedCount", { 1 }); }));
    // Success closes the sheet but keeps the picker, where the new node then appears.
    EXPECT_TRUE(waitUntil([&] { return page.picker() && page.picker()->addNode() == nullptr; }));
    ASSERT_EQ(n.data().nodes().size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return shown("picker-card-Home"); }));
}

/// A long provider list makes delegates only for the rows in view, and a
/// node name is shown as written.
TEST_F(ChainViews, ALongProviderListBuildsOnlyTheVisibleRowsAndShowsNamesAsWritten)
{
    // Both names would look different if read as markup: the tags would turn into bold type and
    // the entity into a plain ampersand.
    QStringList names { QStringLiteral("<b>bold</b>"), QStringLiteral("a &amp; b") };
    for (int i = 0; i < 5000; ++i)
        names << QStringLiteral("Node %1").arg(i);
    provide(names);
    ProxyChainPageModel page(&start());
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("pageModel"), &page);
    ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));
    page.openPicker(true);
    ASSERT_TRUE(waitUntil([&] { return shown("picker-card-<b>bold</b>"); }));
    settle(300);
    // Counts the existing cards by walking the item tree from the window's root, with a vector as
    // the stack in place of recursion.
    int cards = 0;
    std::vector<QQuickItem*> todo { window->contentItem() };
    while (!todo.empty()) {
        QQuickItem* item = todo.back();
        todo.pop_back();
        if (item->objectName().startsWith(QLatin1String("picker-card-")))
            ++cards;
        for (QQuickItem* child : item->childItems())
            todo.push_back(child);
    }
    // 5002 nodes are offered. More than two cards shows that the list was filled, fewer than 60
    // that it makes delegates only around the visible part.
    EXPECT_GT(cards, 2);
    EXPECT_LT(cards, 60);
    for (const QString& name : { names[0], names[1] }) {
        QQuickItem* card = find(("picker-card-" + name).toUtf8().constData());
        ASSERT_TRUE(card);
        // Starts as false, so a card in which no item carries the exact name fails as well.
        bool plain = false;
        std::vector<QQuickItem*> inside { card };
        while (!inside.empty()) {
            QQuickItem* item = inside.back();
            inside.pop_back();
            // A textFormat of 0 is Text.PlainText. With Qt's automatic format the first name would
            // be taken for rich text.
            if (item->property("text").toString() == name)
                plain = item->property("textFormat").toInt() == 0;
            for (QQuickItem* child : item->childItems())
                inside.push_back(child);
        }
        EXPECT_TRUE(plain) << name.toStdString();
    }
}

/// An active chain whose entry left the subscription: the home's banner asks
/// for a tap, the page's own says to choose again below and takes no tap.
TEST_F(ChainViews, TheIssueBannerOnTheHomeAndOnThePage)
{
    // Only the exit is available from the core. The entry is set to a name that is not, which the
    // notifier accepts and reports as an issue.
    provide({ QStringLiteral("JP 01") });
    ProxyChainNotifier& n = start();
    await(n.setEntry(QStringLiteral("Gone")));
    await(n.setExit(QStringLiteral("JP 01")));
    ASSERT_TRUE(n.issue());
    EXPECT_EQ(n.issue()->missingEntry, QStringLiteral("Gone"));

    // The flag is true for the home's banner and gives the tap hint. The page makes its own banner
    // model, whose message ends with the advice to choose again.
    ProxyChainIssueBannerModel home(&n, true);
    EXPECT_TRUE(home.shown());
    EXPECT_TRUE(home.message().endsWith(en("chainNotActiveTapHint")));
    ProxyChainPageModel page(&n);
    EXPECT_TRUE(page.banner()->message().endsWith(en("chainNotActiveReselect")));
    {
        // The block ends with its guard, so the page's view is gone before the next one is loaded.
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &page);
        ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));
        ASSERT_TRUE(shown("chain-issue-banner"));
        grab(QStringLiteral("chain_page_issue"));
    }
    {
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("bannerModel"), &home);
        ASSERT_TRUE(load("Rectangle { color: Theme.bgTop; ProxyChainIssueBanner { width: parent.width; "
                         "model: bannerModel; leftInset: 10; topInset: 8; rightInset: 10 } }",
                         QSize(390, 160)));
        grab(QStringLiteral("chain_home_banner"));
    }
    // Goes through both languages and both themes with the same two models, so their messages have
    // to follow each change of language.
    for (const char* language : { "en", "zh_CN" })
        for (bool dark : { false, true }) {
            const QString suffix = QStringLiteral("_%1_%2").arg(
                QString::fromLatin1(language), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            shipped(language, dark);
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            expose(QStringLiteral("bannerModel"), &home);
            expose(QStringLiteral("pageModel"), &page);
            // Puts the home's banner above the page in one window, so that a picture shows both
            // closing lines together.
            ASSERT_TRUE(load("Column { width: 390; Rectangle { color: Theme.bgTop; width: parent.width; height: "
                             "home.height + 8; ProxyChainIssueBanner { id: home; width: parent.width; model: "
                             "bannerModel; leftInset: 10; topInset: 8; rightInset: 10 } } ProxyChainPage { width: "
                             "parent.width; height: 360; model: pageModel } }",
                             QSize(390, 520)));
            settle(200);
            grab(QStringLiteral("chain_banners") + suffix);
        }

    // The subscription brings the entry back: no banner, and no room taken.
    provide({ QStringLiteral("JP 01"), QStringLiteral("Gone") });
    // A new list of groups is enough to clear the issue; the chain itself was not edited.
    EXPECT_FALSE(n.issue());
    EXPECT_FALSE(home.shown());
}

/// Most runs never have a chain issue: the strip is made when one first
/// shows, takes no room before it, and is kept once the issue has gone.
TEST_F(ChainViews, TheIssueStripIsMadeWhenAnIssueFirstShows)
{
    provide({ QStringLiteral("HK 01"), QStringLiteral("JP 01") });
    ProxyChainNotifier& n = start();
    await(n.setEntry(QStringLiteral("HK 01")));
    await(n.setExit(QStringLiteral("JP 01")));
    ASSERT_FALSE(n.issue());
    ProxyChainIssueBannerModel home(&n, true);
    const auto viewFirst = qScopeGuard([this] { root.reset(); });
    expose(QStringLiteral("bannerModel"), &home);
    ASSERT_TRUE(load("Column { width: 390; ProxyChainIssueBanner { objectName: 'banner'; width: parent.width; "
                     "model: bannerModel; leftInset: 10; topInset: 8; rightInset: 10 } }",
                     QSize(390, 160)));
    QQuickItem* banner = find("banner");
    ASSERT_NE(banner, nullptr);
    // While there is no issue the outer item exists with height 0 and has no strip inside, so the
    // column loses no room to it.
    EXPECT_EQ(find("chain-issue-banner"), nullptr);
    EXPECT_EQ(banner->height(), 0);

    await(n.setEntry(QStringLiteral("Gone")));
    settle(50);
    ASSERT_TRUE(n.issue());
    QQuickItem* strip = find("chain-issue-banner");
    ASSERT_TRUE(strip && strip->isVisible());
    // The window's 390 less the left and right insets of 10 each. The outer item's height below is
    // the strip's plus the top inset of 8.
    EXPECT_EQ(strip->width(), 390 - 20);
    EXPECT_GE(strip->height(), 44);
    EXPECT_EQ(banner->height(), strip->height() + 8);
    EXPECT_EQ(find("chain-issue-message")->property("text").toString(), home.message());
    grab(QStringLiteral("chain_home_banner_first"));

    await(n.setEntry(QStringLiteral("HK 01")));
    settle(50);
    ASSERT_FALSE(n.issue());
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner->height(), 0);
    // The same pointer as before shows that the strip was kept. Only the outer item is hidden and
    // brought back to height 0.
    EXPECT_EQ(find("chain-issue-banner"), strip);
}

/// Grabs in both themes and both languages: the empty page, eight chains
/// with a long label, the picker's empty states.
TEST_F(ChainViews, GrabsInBothThemesAndLanguages)
{
    // The first chain has both ends and a label of 40 wide letters, the hardest case for its tab.
    // The other seven have an entry but no exit.
    QList<ChainDef> eight;
    eight.append(ChainDef { QStringLiteral("HK 01"), QStringLiteral("JP 01"), QString(40, QLatin1Char('W')), 1 });
    for (int i = 2; i <= 8; ++i)
        eight.append(ChainDef { QStringLiteral("HK 01"), {}, {}, i });
    for (const char* language : { "en", "zh_CN" })
        for (bool dark : { false, true }) {
            const QString suffix = QStringLiteral("_%1_%2").arg(
                QString::fromLatin1(language), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            shipped(language, dark);
            // Clears the store and notifier left by the pass before, so that each pass begins with
            // the empty page.
            QFile::remove(file());
            notifier.reset();
            {
                // The inner block ends the page and its view before the notifier they depend on is
                // reset further down.
                ProxyChainPageModel page(&start());
                const auto viewFirst = qScopeGuard([this] { root.reset(); });
                expose(QStringLiteral("pageModel"), &page);
                ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));
                settle(200);
                grab(QStringLiteral("chain_page_empty") + suffix);
                // The grabs follow the user's way through the picker and the add-node sheet. Each
                // step calls the models directly, with time to settle before the picture.
                page.openPicker(true);
                settle(400);
                grab(QStringLiteral("chain_picker_empty") + suffix);
                page.picker()->openAddNode();
                settle(400);
                grab(QStringLiteral("chain_add_node") + suffix);
                page.picker()->addNode()->setTab(1);
                // Selects by position in the type list the type that the grab's name calls
                // wireguard. A change to the order of types would put another form into this
                // picture.
                page.picker()->addNode()->setTypeIndex(8);
                settle(200);
                grab(QStringLiteral("chain_add_node_wireguard") + suffix);
                page.closePicker();
                settle(300);
            }
            notifier.reset();
            writeStore(ProxyChainData(Json::array(), eight, 0));
            ProxyChainPageModel full(&start());
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            expose(QStringLiteral("pageModel"), &full);
            ASSERT_TRUE(load("ProxyChainPage { model: pageModel }", QSize(390, 760)));
            settle(200);
            // At eight chains the tab for adding one is not shown, which matches canAddChain being
            // false for the same number.
            EXPECT_FALSE(shown("chain-tab-add"));
            grab(QStringLiteral("chain_page_eight") + suffix);
        }
}

} // namespace
} // namespace kestivo::test
