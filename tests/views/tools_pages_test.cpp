/*
 * Loads the tools pages from short QML snippets and checks that rows, values, dialogs and sheets
 * follow their models and the state. A typical test picks a look, builds a model from services(),
 * exposes it under the name the snippet binds to, loads, settles, grabs and resets root. Models
 * are mostly locals, so root has to be reset before they go out of scope. The holders last for the
 * whole test, so a second pass through a loop starts from the state the first one left. The last
 * tests go further and drive the dialog service, the sheet service and a Router.
 */
#include "views/tools_fixture.h"

#include "common/async/detached_task.h"
#include "core/mihomo/desktop_mihomo_process.h"
#include "l10n/localization.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_routing_rules_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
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
#include "views/tools/tools_pages.h"
#include "widgets/input_dialogs.h"
#include "widgets/sheet_service.h"

#include <QPointer>
#include <QScopeGuard>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// The pages under the shipped skin, light and dark, in Chinese and English,
// built with no QML warning and saved for review.
class ToolsPagesTest : public ToolsFixture {
protected:
    // The skin is fixed by its id, so the pictures do not depend on the one the platform would
    // pick.
    void SetUp() override
    {
        ToolsFixture::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    }
    // The language belongs to the process, not to the fixture, so tests that end in Chinese have
    // to hand English back.
    void TearDown() override
    {
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        ToolsFixture::TearDown();
    }
    // Call this before building a model and loading its page, so that both start out in the wanted
    // theme and language.
    void look(bool dark, const QString& language)
    {
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        Localization::instance().applyLanguageSetting(language);
    }
    // For dark and "en" this gives "-dark-en". The language has to be a QString, since two plain C
    // strings could not be joined with +.
    static QString suffix(bool dark, const QString& language) { return (dark ? "-dark-" : "-light-") + language; }
};

TEST_F(ToolsPagesTest, ToolsPageWithAndWithoutDeveloperMode)
{
    for (const bool dev : { false, true }) {
        auto& devMode = holders->get(devModeProvider);
        // The mode is set explicitly on both passes, so the first one does not rely on developer
        // mode being off to begin with.
        await(dev ? devMode.enable() : devMode.disable());
        holders->get(appSettingProvider).updateState([&](const AppSettingProps& p) {
            return p.copyWith([&](AppSettingProps& a) {
                a.logCapture = dev;
                a.autoLaunch = dev;
            });
        });
        for (const bool dark : { false, true }) {
            for (const QString& language : { QStringLiteral("zh_CN"), QStringLiteral("en") }) {
                look(dark, language);
                // The model is built anew for each look, after the language has changed, so it
                // cannot carry over texts made in the previous one.
                ToolsModel model(services());
                expose(QStringLiteral("tools"), &model);
                // Developer mode adds rows, so its window is made 400 taller.
                ASSERT_TRUE(load("ToolsPage { model: tools }", QSize(420, dev ? 1900 : 1500)));
                settle(100);
                EXPECT_NE(find("tools-row-dashboard"), nullptr);
                EXPECT_EQ(find("tools-row-loopback"), nullptr) << "a tool for Windows store apps";
                // The comparison with dev checks both directions: the log rows must be there in
                // developer mode and must be missing without it.
                EXPECT_EQ(find("tools-row-logs") != nullptr, dev);
                EXPECT_EQ(find("tools-row-exportLogs") != nullptr, dev);
                grab(QStringLiteral("tools") + (dev ? "-dev" : "") + suffix(dark, language));
                root.reset();
            }
        }
    }
}

TEST_F(ToolsPagesTest, AboutPageAndBrandDialog)
{
    for (const bool dark : { false, true }) {
        look(dark, QStringLiteral("zh_CN"));
        // The page names the core it is given: here the stand-in, asked as
        // the program asks its own.
        auto s = services();
        s.coreVersionLine = [] {
            return DesktopMihomoProcess::versionLine(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"),
                                                     std::chrono::seconds(5));
        };
        AboutModel about(s, QStringLiteral("1.2.3"), QStringLiteral("42"), QStringLiteral("Linux"),
                         QStringLiteral("Debian GNU/Linux 12 (bookworm) with a rather long version label to wrap"));
        expose(QStringLiteral("about"), &about);
        ASSERT_TRUE(load("AboutPage { model: about }"));
        // A missing item yields an empty string instead of a null access, so this can be polled
        // while the page is still filling in.
        const auto shown = [&](const char* id) {
            QQuickItem* value = find((QByteArray("about-value-") + id).constData());
            return value ? value->property("text").toString() : QString();
        };
        // The version line arrives after the page has loaded, hence the wait. The core's name and
        // its version are both taken from that line, so the version is checked right after without
        // another wait.
        EXPECT_TRUE(waitUntil([&] { return shown("core") == QStringLiteral("Mihomo Meta (ZuviCore stand-in)"); }))
            << shown("core").toStdString();
        EXPECT_EQ(shown("coreVersion"), QStringLiteral("zuvi-sim-1.0.0"));
        grab(QStringLiteral("tools-about") + suffix(dark, QStringLiteral("zh_CN")));
        tap(find("about-header-tap"));
        // The model is new on each pass, so the count is one both in light and in dark.
        EXPECT_EQ(about.tapCount(), 1);
        root.reset();

        BrandColorDialogModel brand(0xFF123456, std::nullopt, true);
        // Five digits are one short of a full colour such as EC4899, so the dialog is pictured
        // with an unfinished entry.
        brand.setHexText(QStringLiteral("12345"));
        expose(QStringLiteral("brand"), &brand);
        ASSERT_TRUE(load("BrandColorDialog { model: brand }"));
        grab(QStringLiteral("tools-brand") + suffix(dark, QStringLiteral("zh_CN")));
        tap(find("brand-swatch-3"));
        // Tapping a swatch replaces the typed text, here the unfinished "12345", with the swatch's
        // own hex value.
        EXPECT_EQ(brand.hexText(), QStringLiteral("EC4899"));
        root.reset();
    }
}

TEST_F(ToolsPagesTest, NetworkSettingsAndBypassPages)
{
    for (const bool dark : { false, true }) {
        look(dark, QStringLiteral("zh_CN"));
        auto s = services();
        // The administrator check is answered with yes by a coroutine. The test waits for the
        // uninstall row before the grab, so that the picture includes it.
        s.checkIsAdmin = []() -> QCoro::Task<bool> { co_return true; };
        NetworkSettingsModel model(s);
        expose(QStringLiteral("network"), &model);
        ASSERT_TRUE(load("NetworkSettingsPage { model: network }", QSize(420, 1300)));
        ASSERT_TRUE(waitUntil([&] { return find("network-row-tunUninstall") != nullptr; }));
        settle(50);
        grab(QStringLiteral("tools-network") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();
        // The bypass model is built on the settings model of the same pass, which therefore has to
        // stay alive until the second page is gone.
        BypassPageModel bypass(&model);
        expose(QStringLiteral("bypass"), &bypass);
        ASSERT_TRUE(load("BypassDomainPage { model: bypass }"));
        grab(QStringLiteral("tools-bypass") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();
    }
}

// The test address is edited in the row's dialog on the real page: the
// page's own check answers while typing, and the new address is kept even
// when the rows are built anew (another setting changed) with the dialog
// open.
TEST_F(ToolsPagesTest, TestAddressIsSavedThroughItsDialog)
{
    // The error text below is compared word for word, so the language has to be English.
    look(false, QStringLiteral("en"));
    auto s = services();
    NetworkSettingsModel model(s);
    expose(QStringLiteral("network"), &model);
    // The dialog needs a host to appear in, so the page is placed inside an OverlayHost instead of
    // being loaded alone.
    ASSERT_TRUE(load("OverlayHost { NetworkSettingsPage { anchors.fill: parent; model: network } }", QSize(420, 1600)));
    // The page goes before its model.
    const auto pageFirst = qScopeGuard([this] { root.reset(); });
    settle(100);
    auto* dialogs = DialogService::instance();
    // This reads the state afresh on each call, so the same helper gives the address before and
    // after saving.
    const auto testUrl = [&] { return holders->get(appSettingProvider).state().testUrl; };
    const QString before = testUrl();

    tap(find("network-row-testUrl"));
    // The dialog opens some time after the tap, and the model pointer is only usable once the
    // service holds one of this type.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<InputDialogModel*>(dialogs->model()) != nullptr; }));
    auto* dialog = qobject_cast<InputDialogModel*>(dialogs->model());
    settle(300);
    EXPECT_EQ(dialog->text(), before);
    QQuickItem* field = find("outlined-field-input");
    ASSERT_NE(field, nullptr);
    // Setting the property stands in for typing. The error is read straight away, so the check has
    // to run with the text change and not only on submit.
    field->setProperty("text", QStringLiteral("word"));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Please enter a valid http(s) URL"));
    tap(find("input-dialog-submit"));
    // The pause gives the dialog time to close, so that finding it still open means the text was
    // really refused.
    settle(100);
    EXPECT_TRUE(dialogs->open()) << "a refused text keeps the dialog open";
    EXPECT_EQ(testUrl(), before);

    // Flipping allowLan has the page's rows built anew under the open dialog. The field and dialog
    // pointers taken earlier are used again below, so the dialog has to survive this.
    holders->get(patchClashConfigProvider).updateState([](const ClashConfig& c) {
        return c.copyWith([](ClashConfig& n) { n.allowLan = !n.allowLan; });
    });
    settle(100);
    // The spaces around the address are deliberate: the text is accepted without an error and
    // saved trimmed, as the comparison below shows.
    field->setProperty("text", QStringLiteral(" https://example.com/generate_204 "));
    EXPECT_EQ(dialog->errorText(), QString());
    tap(find("input-dialog-submit"));
    ASSERT_TRUE(waitUntil([&] { return !dialogs->open(); }));
    EXPECT_EQ(testUrl(), QStringLiteral("https://example.com/generate_204"));
    settle(300);
    // The row is looked up only now, after the rebuild, so this checks the item that shows the
    // saved address.
    QQuickItem* row = find("network-row-testUrl");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("subtitle").toString(), QStringLiteral("https://example.com/generate_204"));
}

TEST_F(ToolsPagesTest, DnsQueryAndDashboardPages)
{
    for (const bool dark : { false, true }) {
        look(dark, QStringLiteral("zh_CN"));
        auto s = services();
        // The answers are an address record, a text record and an HTTPS record, types 1, 16 and
        // 65. The text record keeps its inner quotes through the JSON escapes and is long enough
        // to need more than one line.
        s.dnsQuery = [](QString, QString) -> QCoro::Task<DnsQueryResult> {
            co_return MihomoCore::dnsResultOf(QStringLiteral(
                R"({"Answer":[{"type":1,"TTL":60,"data":"192.0.2.1"},{"type":16,"TTL":300,"data":"\"v=spf1 )"
                R"(include:_spf.example.com include:_spf2.example.net include:_spf3.example.org -all\""},)"
                R"({"type":65,"TTL":30,"data":"1 . alpn=h2"}]})"));
        };
        DnsQueryModel dns(s);
        expose(QStringLiteral("dns"), &dns);
        ASSERT_TRUE(load("DnsQueryPage { model: dns }"));
        // This is taken before any query has run, so it shows the page without answers; the query
        // is then awaited and the page grabbed again.
        grab(QStringLiteral("tools-dns-empty") + suffix(dark, QStringLiteral("zh_CN")));
        await(dns.run(QStringLiteral("example.com")));
        settle(50);
        grab(QStringLiteral("tools-dns-answers") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();

        s.getMemory = [] { return 48 * 1024 * 1024; };
        s.getConnections = []() -> QCoro::Task<QList<Connection>> { co_return QList<Connection>(12); };
        // These are 3 MiB and 250 MiB. The larger is 262,144,000, which still fits an int before
        // it is widened to qint64.
        s.todayTraffic = [] { return std::pair<qint64, qint64> { 3 << 20, 250 << 20 }; };
        // Seven uneven samples give the traffic history a shape, each with a tenth of its download
        // as upload: 40000 down goes with 4000 up. The holder is shared by both passes, so the
        // dark one adds them again.
        for (const qint64 down : { 1000, 40000, 120000, 90000, 300000, 150000, 200000 })
            holders->get(trafficsProvider).add(Traffic(down / 10, down));
        DashboardModel dashboard(s);
        expose(QStringLiteral("dashboard"), &dashboard);
        ASSERT_TRUE(load("DashboardPage { model: dashboard }"));
        // The twelve connections come from a coroutine, so the page may be drawn before the count
        // is known.
        ASSERT_TRUE(waitUntil([&] { return dashboard.connections() == 12; }));
        settle(50);
        grab(QStringLiteral("tools-dashboard") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();
    }
}

TEST_F(ToolsPagesTest, AppRoutingPages)
{
    for (const bool dark : { false, true }) {
        look(dark, QStringLiteral("zh_CN"));
        // The mode is set back to rule on each pass because the previous one ended in global.
        holders->get(patchClashConfigProvider).updateState([](const ClashConfig& c) {
            return c.copyWith([](ClashConfig& n) { n.mode = Mode::rule; });
        });
        AppRoutingModel routing(services());
        expose(QStringLiteral("routing"), &routing);
        auto& rules = holders->get(appRoutingRulesProvider);
        // A rule without an outbound is a removed rule. The light pass leaves two behind, and the
        // dark pass has to begin empty again for the check of the empty page below.
        for (const QString& process : rules.state().keys())
            rules.setRule(process, std::nullopt);
        ASSERT_TRUE(load("AppRoutingPage { model: routing }"));
        EXPECT_NE(find("app-routing-add-empty"), nullptr);
        grab(QStringLiteral("tools-app-routing-empty") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();

        Group proxy;
        proxy.name = QStringLiteral("Proxy");
        proxy.all = { Proxy { QStringLiteral("🇭🇰 Hong Kong 01 with a rather long node name"),
                              QStringLiteral("Shadowsocks"), std::nullopt } };
        holders->get(groupsProvider).setValue({ proxy });
        rules.setRule(QStringLiteral("telegram"), QStringLiteral("DIRECT"));
        // Only the group "Proxy" is in the state, so this rule points to an outbound that no
        // longer exists, next to one that goes to the built-in DIRECT.
        rules.setRule(QStringLiteral("chromium"), QStringLiteral("已删除的分组"));
        holders->get(patchClashConfigProvider).updateState([](const ClashConfig& c) {
            return c.copyWith([](ClashConfig& n) { n.mode = Mode::global; });
        });
        ASSERT_TRUE(load("AppRoutingPage { model: routing }"));
        // With rules present the page offers a different add button from the one it shows when
        // empty.
        EXPECT_NE(find("app-routing-add"), nullptr);
        grab(QStringLiteral("tools-app-routing") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();

        const auto options = appRoutingOutboundOptions({ proxy });
        OutboundPickerModel picker(options.groups, options.nodes);
        expose(QStringLiteral("picker"), &picker);
        ASSERT_TRUE(load("OutboundPicker { model: picker }"));
        grab(QStringLiteral("tools-outbound-picker") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();

        ProcessNameDialogModel name;
        expose(QStringLiteral("processName"), &name);
        ASSERT_TRUE(load("ProcessNameDialog { model: processName }"));
        grab(QStringLiteral("tools-process-name") + suffix(dark, QStringLiteral("zh_CN")));
        root.reset();
    }
}

TEST_F(ToolsPagesTest, RowsOpenTheirPagesAsSheets)
{
    look(false, QStringLiteral("en"));
    ASSERT_TRUE(load("SheetHost { anchors.fill: parent }"));
    auto s = services();
    // The pointers turn null by themselves when a model is deleted elsewhere, so the loop at the
    // end cannot delete one twice.
    QList<QPointer<QObject>> opened;
    // The hook notes the model before the sheet is shown. The sheet runs as a detached task, so
    // activate returns without waiting for it to close.
    s.openPage = [&](QUrl component, QObject* model, QString, bool) {
        opened.append(model);
        detachTask(SheetService::instance()->showExtend(component, model, 420));
    };
    s.getConnections = []() -> QCoro::Task<QList<Connection>> { co_return {}; };
    ToolsModel tools(s);
    for (const auto& [row, sheet] : kToolSheets) {
        tools.activate(QString::fromLatin1(row));
        // This is an EXPECT so that one missing sheet does not keep the other rows from being
        // tried.
        EXPECT_TRUE(waitUntil([&] { return find(sheet) != nullptr; })) << row;
        settle(350);
        SheetService::instance()->dismiss();
        settle(350);
    }
    // Each row must open exactly one page. The number matches the entries of kToolSheets, so it
    // has to change with that table.
    ASSERT_EQ(opened.size(), 5);
    for (const auto& model : opened)
        delete model.data();
}

TEST_F(ToolsPagesTest, TheToolsRouteShowsTheToolsPage)
{
    Router router(nullptr);
    // The router gets a function rather than a finished bundle, so services can be built when a
    // page needs them.
    registerToolsPages(router, [this] { return services(); });
    QUrl shown;
    QObject* model = nullptr;
    // The signal's properties carry the model as a QVariant, so it is unpacked into a QObject
    // pointer and checked by type further down.
    QObject::connect(&router, &Router::pushRequested,
                     [&](int, const QUrl& component, const QVariantMap& properties, bool) {
                         shown = component;
                         model = properties.value(QStringLiteral("model")).value<QObject*>();
                     });
    router.setSignedIn(true);
    // The parent page goes first, so that the pop at the end has a location to return to.
    router.go(QStringLiteral("/mine"));
    router.pushLocation(QStringLiteral("/mine/tools"));
    EXPECT_EQ(shown, QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/ToolsPage.qml")));
    EXPECT_NE(qobject_cast<ToolsModel*>(model), nullptr);
    EXPECT_EQ(router.location(), QStringLiteral("/mine/tools"));
    // Leaving the page hands its model back for deletion.
    QPointer<QObject> released(model);
    router.pop();
    EXPECT_TRUE(waitUntil([&] { return released.isNull(); }));
}

} // namespace
