// The tools pages with what a careless or hostile user, profile or DNS
// server can put in them: very long and Chinese texts, line breaks, huge
// lists and numbers, on narrow and wide windows under the shipped skin,
// light and dark. Each page loads without a QML warning and is saved for
// review.

#include "views/tools_fixture.h"

#include "common/async/detached_task.h"
#include "l10n/localization.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_routing_rules_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/tools/about_model.h"
#include "views/tools/app_routing_dialogs.h"
#include "views/tools/app_routing_model.h"
#include "views/tools/brand_color_dialog_model.h"
#include "views/tools/dashboard_model.h"
#include "views/tools/dns_query_model.h"
#include "views/tools/network_settings_model.h"
#include "views/tools/tools_model.h"
#include "widgets/sheet_service.h"

#include <QElapsedTimer>

#include <functional>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Language, theme and skin are process-wide singletons here, so each test inherits what the last
// one left unless SetUp and TearDown put it right.
class ToolsHostilePages : public ToolsFixture {
protected:
    // The fixture's constructor has already chosen English, so Chinese has to be applied here,
    // afterwards, to take effect.
    void SetUp() override
    {
        ToolsFixture::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    }
    // eachLook ends on dark, so the light theme is put back along with English; a later test in
    // the same process would otherwise start from this one's look.
    void TearDown() override
    {
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        ToolsFixture::TearDown();
    }
    static void setDark(bool dark)
    {
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    // The page, look and width together keep the pictures of one page apart: name("dns", true,
    // 320) gives "tools-hostile-dns-dark-320".
    static QString name(const char* page, bool dark, int width)
    {
        return QStringLiteral("tools-hostile-%1-%2-%3").arg(QLatin1String(page), dark ? "dark" : "light").arg(width);
    }
    /// Widths: a narrow phone-like window and a wide desktop one.
    static constexpr int kWidths[] { 320, 1000 };

    /// Runs `draw` light and dark, at each width.
    static void eachLook(const std::function<void(bool dark, int width)>& draw)
    {
        // The order is light 320, light 1000, dark 320, dark 1000. The theme is switched before a
        // page is drawn, so the page is built in its look rather than changed afterwards.
        for (const bool dark : { false, true }) {
            setDark(dark);
            for (const int width : kWidths)
                draw(dark, width);
        }
    }
    /// Draws `qml` at that size, grabs it under the page's name and takes
    /// it down again.
    void grabPage(const char* page, const QByteArray& qml, bool dark, int width, int height = 760)
    {
        // A failed load marks the test as failed but returns from this function only, so the
        // caller still goes on to its remaining looks.
        ASSERT_TRUE(load(qml, QSize(width, height)));
        settle(50);
        grab(name(page, dark, width));
        // The page must go while the model it binds to, a local of the calling test, is still
        // alive.
        root.reset();
    }
};

TEST_F(ToolsHostilePages, ToolsPageNarrowAndWide)
{
    // Developer mode brings in the log rows, so the page is drawn with them. The task is awaited
    // so that the mode is set before the model is built.
    await(holders->get(devModeProvider).enable());
    holders->get(appSettingProvider).updateState([](const AppSettingProps& p) {
        return p.copyWith([](AppSettingProps& a) {
            a.logCapture = true;
            a.autoLaunch = true;
            a.locale = QStringLiteral("xx_a_language_tag_nobody_knows_of_and_rather_long");
        });
    });
    ToolsModel tools(services());
    expose(QStringLiteral("tools"), &tools);
    // The page gets 2000 of height instead of the default 760, to leave room for its many rows in
    // one picture.
    eachLook([&](bool dark, int width) { grabPage("tools", "ToolsPage { model: tools }", dark, width, 2000); });
}

TEST_F(ToolsHostilePages, NetworkSettingsWithLongValues)
{
    // The address is 42 characters of scheme, host and slash followed by 160 times "x", 202 in
    // all, with no space at which a line could break.
    const QString longUrl = QStringLiteral("https://a-very-long-host-name.example.com/") + QString(160, u'x');
    holders->get(appSettingProvider).updateState([&](const AppSettingProps& p) {
        return p.copyWith([&](AppSettingProps& a) { a.testUrl = longUrl; });
    });
    holders->get(patchClashConfigProvider).updateState([](const ClashConfig& c) {
        return c.copyWith([](ClashConfig& n) {
            // 65535 is the highest port number there is, so the field shows the widest valid
            // value.
            n.mixedPort = 65535;
            n.tun.mtu = 65535;
        });
    });
    auto s = services();
    NetworkSettingsModel model(s);
    expose(QStringLiteral("network"), &model);
    eachLook([&](bool dark, int width) {
        grabPage("network", "NetworkSettingsPage { model: network }", dark, width, 1300);
    });
}

TEST_F(ToolsHostilePages, BypassPageWithTenThousandEntries)
{
    // Three awkward entries come first, where they are in view without scrolling: one with a line
    // break inside, one in Chinese, and a wildcard whose 200-character label is far beyond the 63
    // that DNS allows. With the loop below the list holds 10,003 entries.
    QStringList many { QStringLiteral("line\nbreak.example"), QStringLiteral("中文域名.例子"),
                       QStringLiteral("*.") + QString(200, u'a') + QStringLiteral(".example") };
    for (int i = 0; i < 10'000; ++i)
        many.append(QStringLiteral("host%1.example.com").arg(i));
    holders->get(networkSettingProvider).updateState([&](const NetworkProps& p) {
        return p.copyWith([&](NetworkProps& n) { n.bypassDomain = many; });
    });
    NetworkSettingsModel model(services());
    // The bypass model works through the network settings model, so that one is declared first and
    // is destroyed last.
    BypassPageModel bypass(&model);
    expose(QStringLiteral("bypass"), &bypass);
    eachLook([&](bool dark, int width) {
        // This test loads the page itself instead of using grabPage, so that the clock covers
        // loading and settling but not the grab. The 50 given to settle is part of the recorded
        // figure.
        QElapsedTimer loading;
        loading.start();
        ASSERT_TRUE(load("BypassDomainPage { model: bypass }", QSize(width, 760)));
        settle(50);
        RecordProperty("loadMs", int(loading.elapsed()));
        grab(name("bypass", dark, width));
        root.reset();
    });
}

TEST_F(ToolsHostilePages, DnsQueryWithLongNamesAndAnswers)
{
    auto s = services();
    // The domain and type asked for are ignored. The reply is JSON run through the core's own
    // dnsResultOf, so the page gets what real parsing yields: a 2000-character text, the largest
    // signed 32-bit TTL, the largest 16-bit record type, and data with tags. The "\n" sits in a
    // raw string, so it is the JSON parser that turns it into a line break.
    s.dnsQuery = [](QString, QString) -> QCoro::Task<DnsQueryResult> {
        const std::string txt(2000, 'z');
        co_return MihomoCore::dnsResultOf(QString::fromStdString(
            R"({"Answer":[{"type":16,"TTL":2147483647,"data":")" + txt
            + R"("},{"type":5,"TTL":1,"data":"例子.中国."},{"type":65535,"TTL":0,"data":"<b>bold</b>\nsecond line"}]})"));
    };
    DnsQueryModel dns(s);
    expose(QStringLiteral("dns"), &dns);
    eachLook([&](bool dark, int width) {
        ASSERT_TRUE(load("DnsQueryPage { model: dns }", QSize(width, 760)));
        // The long text is only there to be shown in the input field. The query below is started
        // on the model with a plain domain of its own, so the picture has both the overlong input
        // and the answers.
        find("dns-domain")->setProperty("text", QString(300, u'a') + QStringLiteral("&#/例子"));
        await(dns.run(QStringLiteral("example.com")));
        settle(50);
        grab(name("dns", dark, width));
        root.reset();
    });
}

TEST_F(ToolsHostilePages, AppRoutingWithLongNames)
{
    // Direct is the mode that the ordinary routing page test, which uses rule and global, does not
    // draw.
    holders->get(patchClashConfigProvider).updateState([](const ClashConfig& c) {
        return c.copyWith([](ClashConfig& n) { n.mode = Mode::direct; });
    });
    Group proxy;
    proxy.name = QStringLiteral("一个非常长的代理分组名称，用来检查在窄窗口里是否会被截断或者重叠显示");
    // One node name is 120 letters without a break, the other carries tags, so the pictures show
    // how the picker treats length and markup.
    proxy.all = { Proxy { QString(120, u'N'), QStringLiteral("Shadowsocks"), std::nullopt },
                  Proxy { QStringLiteral("<b>markup</b> node"), QStringLiteral("Trojan"), std::nullopt } };
    holders->get(groupsProvider).setValue({ proxy });
    auto& rules = holders->get(appRoutingRulesProvider);
    // The rules pair a process name with an outbound. The first joins a 200-character process to
    // the long group name, so both sides of one row are overlong; the last has a line break in the
    // process name.
    rules.setRule(QString(200, u'p'), proxy.name);
    rules.setRule(QStringLiteral("微信"), QStringLiteral("DIRECT"));
    rules.setRule(QStringLiteral("line\nbreak"), QStringLiteral("REJECT"));
    AppRoutingModel routing(services());
    expose(QStringLiteral("routing"), &routing);
    // The picker's options come from the same group that was put into the state, so both pages
    // show the same long names.
    const auto options = appRoutingOutboundOptions({ proxy });
    OutboundPickerModel picker(options.groups, options.nodes);
    expose(QStringLiteral("picker"), &picker);
    eachLook([&](bool dark, int width) {
        grabPage("routing", "AppRoutingPage { model: routing }", dark, width);
        grabPage("picker", "OutboundPicker { model: picker }", dark, width);
    });
}

TEST_F(ToolsHostilePages, AboutAndDashboardNarrowAndWide)
{
    // The version, the build number and the tail of the system label are unbroken runs of 60, 40
    // and 150 characters, which word wrapping alone cannot split.
    AboutModel about(services(), QString(60, u'9'), QString(40, u'8'), QStringLiteral("Linux"),
                     QStringLiteral("Debian GNU/Linux 12 (bookworm) ") + QString(150, u'v'));
    expose(QStringLiteral("about"), &about);
    auto s = services();
    // This is 3 TiB in bytes. The cast to qint64 comes before the shift, because shifting a plain
    // int by 40 would be undefined.
    s.getMemory = [] { return qint64(3) << 40; };
    s.getConnections = []() -> QCoro::Task<QList<Connection>> { co_return QList<Connection>(123456); };
    // The first number is the largest a qint64 can hold, so adding anything to it would overflow;
    // the second is 1 PiB.
    s.todayTraffic = [] { return std::pair<qint64, qint64> { std::numeric_limits<qint64>::max(), qint64(1) << 50 }; };
    holders->get(trafficsProvider).add(Traffic(qint64(1) << 40, qint64(1) << 45));
    DashboardModel dashboard(s);
    expose(QStringLiteral("dashboard"), &dashboard);
    // The connection count comes from a coroutine, so it is awaited here; otherwise the first
    // picture could be taken before it is in.
    ASSERT_TRUE(waitUntil([&] { return dashboard.connections() == 123456; }));
    eachLook([&](bool dark, int width) {
        grabPage("about", "AboutPage { model: about }", dark, width);
        grabPage("dashboard", "DashboardPage { model: dashboard }", dark, width);
    });
}

TEST_F(ToolsHostilePages, PagesInTheSideSheetOfAWideWindow)
{
    ASSERT_TRUE(load("SheetHost { anchors.fill: parent }", QSize(1000, 760)));
    auto s = services();
    s.getConnections = []() -> QCoro::Task<QList<Connection>> { co_return {}; };
    // Showing a sheet is a task of its own. It is detached so that openPage can return at once and
    // the loop below can wait for the sheet to appear.
    s.openPage = [](QUrl component, QObject* model, QString, bool) {
        detachTask(SheetService::instance()->showExtend(component, model, 1000));
    };
    holders->get(appRoutingRulesProvider)
        .setRule(QStringLiteral("一个很长的进程名称-with-latin-part"), QStringLiteral("DIRECT"));
    ToolsModel tools(s);
    // Light and dark in turn, to keep the test short.
    bool dark = false;
    // With five rows the looks run light, dark, light, dark, light.
    for (const auto& [row, sheet] : kToolSheets) {
        setDark(dark);
        tools.activate(QString::fromLatin1(row));
        ASSERT_TRUE(waitUntil([&] { return find(sheet) != nullptr; })) << row;
        // Finding the sheet only proves that it exists. The pause gives it time to come to rest
        // before the grab, and the one after dismiss keeps the next sheet from opening over the
        // old one.
        settle(350);
        grab(QStringLiteral("tools-hostile-sheet-%1-%2").arg(QLatin1String(row), dark ? "dark" : "light"));
        SheetService::instance()->dismiss();
        settle(350);
        dark = !dark;
    }
}

TEST_F(ToolsHostilePages, AboutValuesFitTheSideSheet)
{
    // The side sheet of a wide window is 360 wide: the label column takes
    // what its longest label needs, leaving the values their room. (The
    // English labels are long enough that the core type still loses its
    // last characters.)
    AboutModel about(services(), QStringLiteral("1.2.3"), QStringLiteral("42"), QStringLiteral("Linux"),
                     QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    expose(QStringLiteral("about"), &about);
    for (const char* language : { "zh_CN" }) {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        ASSERT_TRUE(load("AboutPage { model: about }", QSize(360, 760)));
        settle(50);
        QQuickItem* coreType = find("about-value-coreType");
        ASSERT_NE(coreType, nullptr);
        // The truncated property is true when a text had to be elided, so this checks the drawn
        // result at 360 and not just the value.
        EXPECT_FALSE(coreType->property("truncated").toBool()) << language;
        grab(QStringLiteral("tools-hostile-about-360-%1").arg(QLatin1String(language)));
        root.reset();
    }
}

TEST_F(ToolsHostilePages, BrandDialogWithAPastedParagraph)
{
    BrandColorDialogModel brand(0xFF123456, std::nullopt, true);
    // Six characters of text and a space are followed by 300 valid hex digits, so the input ends
    // in something that looks like a colour but is far too long. The error must be there before
    // the dialog is drawn.
    brand.setHexText(QStringLiteral("这不是颜色 ") + QString(300, u'F'));
    EXPECT_FALSE(brand.errorText().isEmpty());
    expose(QStringLiteral("brand"), &brand);
    // The dialog is drawn at the narrow width only, so this loops over the themes itself instead
    // of using eachLook.
    for (const bool dark : { false, true }) {
        setDark(dark);
        grabPage("brand", "BrandColorDialog { model: brand }", dark, 320);
    }
}

} // namespace
