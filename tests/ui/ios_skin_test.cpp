/*
 * Runs the iOS skin's home, sign-in page, kit rows and tab bar as live QML. A test loads a page,
 * pushes state in through the fixture's setters, lets the page settle, then reads texts, taps
 * items and saves grabs. The settling matters: checks made straight after a change could still see
 * the old page. Other tests look at text that could overflow, be taken for markup or reverse the
 * line, and at pages whose models are deleted while they are shown.
 */
#include "l10n/localization.h"
#include "support/qt_printers.h"
#include "ui/login_slots.h"
#include "ui/markup_fixture.h"
#include "ui/shell_fixture.h"
#include "ui/skin_slots_fixture.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class IosPages : public test::SkinSlotsFixture {
protected:
    // A fatal failure in here only leaves this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE again to stop the test itself.
    void loadHome() { ASSERT_NO_FATAL_FAILURE(SkinSlotsFixture::loadHome("Kestivo.Skins.Ios", "IosHome")); }
    void loadLogin() { ASSERT_NO_FATAL_FAILURE(SkinSlotsFixture::loadLogin("Kestivo.Skins.Ios", "IosLogin")); }

    /// Resizes the window and the page, then saves light and dark grabs;
    /// every visible text stays within the window's width.
    void grabAtWidths(const QString& name)
    {
        // 600 and 601 are one pixel apart, so a layout that switches between them is checked on
        // both sides. Four widths in two brightnesses give eight passes, of which the widths 400
        // and 800 save four grabs.
        for (const int width : { 400, 600, 601, 800 }) {
            for (const bool dark : { false, true }) {
                Theme::instance()->setDark(dark);
                window->resize(width, 860);
                root->setSize(window->size());
                settle(150);
                for (const auto* item : root->findChildren<QQuickItem*>()) {
                    // QQuickText is a private Qt class, so it is recognised by name and not by a
                    // cast. Hidden texts and those without width take no room and are passed over.
                    if (!item->inherits("QQuickText") || !item->isVisible() || item->width() <= 0)
                        continue;
                    // For a text item this is the rectangle of the laid out text, not the item's
                    // own box, so text running past its box is noticed. Mapping to the scene adds
                    // the offsets of all its parents.
                    const QRectF at = item->mapRectToScene(item->boundingRect());
                    // Half a pixel is allowed for fractional positions.
                    EXPECT_LE(at.right(), width + 0.5)
                        << width << ' ' << item->property("text").toString().toStdString();
                    EXPECT_GE(at.left(), -0.5) << width << ' ' << item->property("text").toString().toStdString();
                }
                if (width == 400 || width == 800)
                    grab(QStringLiteral("%1-%2-%3").arg(name).arg(width).arg(dark ? "dark" : "light"));
            }
        }
    }
};

} // namespace

TEST_F(IosPages, KitRowsKeepTheirHeightsAndSeparatorsStartAfterTheMargin)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
import Kestivo.Skins.Ios
Rectangle {
    color: Theme.bgTop
    Column {
    width: 400
    IosSection {
        objectName: "three"
        width: parent.width
        header: "General"
        IosRow { objectName: "plain"; width: parent.width; icon: "home"; title: "Home" }
        IosRow { objectName: "sub"; width: parent.width; icon: "person_outline"; title: "Account"; subtitle: "you@example.com" }
        IosRow {
            objectName: "info"; width: parent.width; title: "A rather long title that must leave room"
            additionalInfo: "a value long enough to be cut at the end of the row"
        }
    }
    IosSection {
        objectName: "one"
        width: parent.width
        IosRow { width: parent.width; title: "Alone" }
    }
    }
}
)"));
    EXPECT_GE(find("plain")->height(), 44);
    // The upper bound shows that a row without a subtitle is not simply given the taller height.
    EXPECT_LT(find("plain")->height(), 58);
    EXPECT_GE(find("sub")->height(), 58);
    // Two separators for three rows, none for one; each 16 in from the card.
    EXPECT_EQ(count("ios-separator"), 2);
    auto* separator = find("ios-separator");
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->x(), 16);
    // A whole device pixel, ending where the row below begins.
    EXPECT_GE(separator->height() * separator->window()->effectiveDevicePixelRatio(), 1.0);
    // Each y is relative to the item's own parent, so this check needs separators and rows to
    // share an origin. It also means that the separator found must be the one above the second
    // row.
    EXPECT_EQ(separator->y() + separator->height(), find("sub")->y());
    // The section title starts level with the rows' tiles, 32 from the edge.
    auto* title = find("ios-header-text");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->mapToScene(QPointF(0, 0)).x(), 32);
    // The info ellipsises at the end instead of pushing the texts past 0.6
    // of the row.
    auto* info = find("ios-row-info");
    ASSERT_NE(info, nullptr);
    // A Text reports itself truncated once it has been elided, which proves that the sample value
    // really is too long for its place.
    EXPECT_TRUE(info->property("truncated").toBool());
    EXPECT_LE(info->x(), find("info")->width());
    grab(QStringLiteral("ios-kit-light"));
}

TEST_F(IosPages, HomeShowsWhatAConnectedCoreReportsAndDirectModeInTheWarningColour)
{
    ASSERT_NO_FATAL_FAILURE(loadHome());
    EXPECT_EQ(textOf("ios-status-title"), QStringLiteral("Disconnected"));
    EXPECT_EQ(textOf("ios-status-detail"), QStringLiteral(" "));
    // Not ready: a spinner in place of the switch, and the row takes no tap.
    EXPECT_NE(find("ios-vpn-busy"), nullptr);
    EXPECT_EQ(find("ios-vpn-switch"), nullptr);
    tap(find("ios-vpn-row"));
    EXPECT_EQ(toggle->taps, 0);
    grab(QStringLiteral("ios-home-light-disconnected"));

    // With all flags off the toggle is ready but not connected, so the spinner gives way to the
    // switch and a tap counts.
    toggle->set({ false, false, false });
    settle(100);
    ASSERT_NE(find("ios-vpn-switch"), nullptr);
    tap(find("ios-vpn-switch"));
    EXPECT_EQ(toggle->taps, 1);

    setGroups({ test::makeGroup(QStringLiteral("Proxy"), GroupType::Selector,
                                { QStringLiteral("日本 01"), QStringLiteral("香港 02") }, QStringLiteral("香港 02")) });
    select(QStringLiteral("Proxy"), QStringLiteral("香港 02"));
    toggle->set({ true, false, false });
    // 3723000 ms is 3723 s, or 3600 + 120 + 3, which the status line shows as 01:02:03.
    setRunTime(3723000);
    // Chosen to give whole units: 2048 bytes are 2 KB up, and 3 * 1024 * 1024 bytes are 3 MB down.
    addTraffic(2048, 3 * 1024 * 1024);
    settle();
    EXPECT_EQ(textOf("ios-status-title"), QStringLiteral("Connected"));
    // The label is isolated from the run time by invisible direction marks.
    EXPECT_EQ(textOf("ios-status-detail"),
              QChar(0x2068) + status->status().label + QChar(0x2069) + QStringLiteral("  ·  01:02:03"));
    // The node is named in Chinese, yet the label has the region's English name, so it is worked
    // out from the node's name and not copied from it.
    EXPECT_TRUE(status->status().label.contains(QStringLiteral("Hong Kong"))) << status->status().label.toStdString();
    EXPECT_EQ(find("ios-upload-row")->property("additionalInfo").toString(), QStringLiteral("2 KB/s"));
    EXPECT_EQ(find("ios-download-row")->property("additionalInfo").toString(), QStringLiteral("3 MB/s"));
    grab(QStringLiteral("ios-home-light-connected"));

    setMode(Mode::direct);
    settle(100);
    EXPECT_EQ(textOf("ios-status-title"), QStringLiteral("Direct · not proxied"));
    EXPECT_EQ(find("ios-status-title")->property("color").value<QColor>(), Theme::instance()->warning());
    // In direct mode the node is left out of the detail and only the run time remains.
    EXPECT_EQ(textOf("ios-status-detail"), QStringLiteral("01:02:03"));

    Theme::instance()->setDark(true);
    setMode(Mode::rule);
    settle();
    grab(QStringLiteral("ios-home-dark-connected"));
}

TEST_F(IosPages, SignInButtonShowsLoadingAndRefusesPressesItCannotTake)
{
    ASSERT_NO_FATAL_FAILURE(loadLogin());
    grab(QStringLiteral("ios-login-light"));
    auto* action = qvariant_cast<LoginAction*>(root->property("action"));
    ASSERT_NE(action, nullptr);
    int presses = 0;
    QObject::connect(action, &LoginAction::pressed, [&] { ++presses; });
    auto* submit = find("login-submit");
    ASSERT_NE(submit, nullptr);
    // This first tap proves that the button is hit where the test taps it, so an unchanged count
    // further down means a refusal and not a miss.
    tap(submit);
    EXPECT_EQ(presses, 1);

    // The two conditions are tried one at a time: first loading while still pressable, then not
    // pressable while no longer loading. Either must be enough to refuse the tap.
    action->setProperty("loading", true);
    settle(100);
    tap(submit);
    EXPECT_EQ(presses, 1);
    action->setProperty("loading", false);
    action->setProperty("pressable", false);
    settle(100);
    tap(submit);
    EXPECT_EQ(presses, 1);

    Theme::instance()->setDark(true);
    action->setProperty("pressable", true);
    settle();
    grab(QStringLiteral("ios-login-dark"));
}

namespace {
// Adds nothing to the shell fixture; it gives the test below a suite name of its own.
class IosShell : public test::ShellFixture { };
} // namespace

TEST_F(IosShell, TabBarWithAndWithoutLogs)
{
    // The skin is chosen before the router starts, so the shell comes up with this skin's tab bar.
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    router.start();
    router.setSignedIn(true);
    settle();
    // Tabs count from 0, so without logs the last one is 2.
    ASSERT_NE(find("nav-tab-2"), nullptr);
    EXPECT_EQ(find("nav-tab-3"), nullptr);
    grab(QStringLiteral("ios-tabs-light"));
    tap(find("nav-tab-1"));
    EXPECT_EQ(router.location(), QStringLiteral("/plans"));

    // Turning logs on while the shell is running must add the fourth tab, without a restart.
    router.setLogSettings(true, true);
    Theme::instance()->setDark(true);
    settle();
    ASSERT_NE(find("nav-tab-3"), nullptr);
    grab(QStringLiteral("ios-tabs-dark-logs"));
}

TEST_F(IosPages, NamesFromASubscriptionShowAsWrittenNeverAsMarkup)
{
    ASSERT_NO_FATAL_FAILURE(loadHome());
    // A flag makes the node's own name its region label on the status line.
    const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><b>Edge 1</b>");
    const QString node = QStringLiteral("🇭🇰 ") + markup;
    setGroups({ test::makeGroup(QStringLiteral("Proxy"), GroupType::Selector, { node }, node) });
    select(QStringLiteral("Proxy"), node);
    toggle->set({ true, false, false });
    setRunTime(1000);
    settle();
    // Checked first, because a page that did not show the name at all would also have no reader of
    // its markup, and the test would pass for nothing.
    ASSERT_TRUE(textOf("ios-status-detail").contains(markup)) << textOf("ios-status-detail").toStdString();

    const auto readers = test::markupReaders(*root, markup);
    EXPECT_TRUE(readers.isEmpty()) << readers.join(u'\n').toStdString();
}

TEST_F(IosPages, KitRowsAndHeadersShowTheirCallersTextsAsWritten)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Skins.Ios
IosSection {
    width: 400
    header: "<u>Group</u> <img src='http://127.0.0.1:9/g.png'>"
    IosRow { width: 400; title: "<u>Group</u> a"; subtitle: "<u>Group</u> b"; additionalInfo: "<u>Group</u> c" }
}
)"));
    const auto readers = test::markupReaders(*root, QStringLiteral("<u>Group</u>"));
    // The row's additional info has to be on the page, or the empty list below would prove nothing
    // about it.
    EXPECT_EQ(count("ios-row-info"), 1);
    EXPECT_TRUE(readers.isEmpty()) << readers.join(u'\n').toStdString();
}

TEST_F(IosPages, ChinesePagesFitFromNarrowToWideInLightAndDark)
{
    // Set before loading, so the page is built with Chinese texts from the start.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    ASSERT_NO_FATAL_FAILURE(loadHome());
    const QString node = QStringLiteral("🇯🇵 日本东京高速专线节点 01 · 流媒体解锁 · 三网优化 · 倍率 1.5");
    setGroups({ test::makeGroup(QStringLiteral("节点选择"), GroupType::Selector, { node }, node) });
    select(QStringLiteral("节点选择"), node);
    toggle->set({ true, false, false });
    setRunTime(3723000);
    // Five times 1024 to the fourth power makes for a very large rate. The LL suffix makes the
    // whole product 64 bits wide, as it would overflow an int.
    addTraffic(1024LL * 1024 * 1024 * 1024 * 5, 0);
    settle();
    // Shows that the translation took effect; otherwise the grabs would measure English text.
    EXPECT_NE(textOf("ios-status-title"), QStringLiteral("Connected"));
    grabAtWidths(QStringLiteral("ios-home-zh"));
    // The language belongs to a shared instance and would carry over to later tests.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    settle(50);
}

TEST_F(IosPages, ChineseSignInFitsFromNarrowToWideInLightAndDark)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    QByteArray qml = loginQml("Kestivo.Skins.Ios", "IosLogin");
    // These texts are literals in the sample page and do not follow the language setting.
    // replace() does nothing when a text is not found, so each must match loginQml(). "Login" is
    // searched for with its label, since the bare word is also part of the element's name,
    // IosLogin.
    qml.replace("Welcome back", "欢迎回来")
        .replace("Sign in to continue to Kestivo",
                 "登录以继续使用 Kestivo，同步您的订阅、节点与流量套餐信息，随时随地安全上网")
        .replace("label: \"Login\"", "label: \"登录\"")
        .replace("Remember me", "记住我")
        .replace("Forgot password?", "忘记密码？");
    ASSERT_NO_FATAL_FAILURE(load(qml));
    grabAtWidths(QStringLiteral("ios-login-zh"));
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    settle(50);
}

TEST_F(IosPages, RightToLeftNamesKeepTheLeftToRightPageInOrder)
{
    ASSERT_NO_FATAL_FAILURE(loadHome());
    const QString name = QStringLiteral("خادم دبي السريع");
    const QString node = QStringLiteral("🇦🇪 ") + name;
    setGroups({ test::makeGroup(QStringLiteral("Proxy"), GroupType::Selector, { node }, node) });
    select(QStringLiteral("Proxy"), node);
    toggle->set({ true, false, false });
    setRunTime(1000);
    settle();

    // The status line reads left to right: the flag and name first, then
    // the run time, whatever direction the name is written in.
    const QString line = textOf("ios-status-detail");
    // The Text item does not tell where its characters land, so the same string is laid out again
    // in the same font to measure positions.
    QTextLayout layout(line, find("ios-status-detail")->property("font").value<QFont>());
    QTextOption option;
    // Automatic direction goes by the first strongly directed character outside isolated runs. The
    // label sits between isolate marks, so its Arabic letters do not turn the whole line right to
    // left.
    option.setTextDirection(Qt::LayoutDirectionAuto);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine laidOut = layout.createLine();
    layout.endLayout();
    const auto xOf = [&](const QString& part) { return laidOut.cursorToX(line.indexOf(part)); };
    EXPECT_LT(xOf(QStringLiteral("🇦🇪")), xOf(QStringLiteral("00:00:01"))) << line.toStdString();
    // The last word of the name is checked as well as the flag, so the run time cannot end up in
    // between.
    EXPECT_LT(xOf(QStringLiteral("السريع")), xOf(QStringLiteral("00:00:01"))) << line.toStdString();

    // Row texts start next to their tile.
    auto* row = find("ios-vpn-row");
    row->setProperty("title", name);
    row->setProperty("subtitle", name);
    settle(50);
    for (const auto* item : row->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickText") && item->property("text").toString() == name) {
            // A Text with no alignment of its own follows the direction of its content, which
            // would send an Arabic title to the far right. The effective value is the one that
            // results after such adjustment.
            EXPECT_EQ(item->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
        }
    }
}

TEST_F(IosPages, HomeOutlivesTheLiveModelsItWasHanded)
{
    ASSERT_NO_FATAL_FAILURE(loadHome());
    toggle->set({ true, false, false });
    setRunTime(1000);
    settle();
    ASSERT_EQ(textOf("ios-status-title"), QStringLiteral("Connected"));
    // The page that made the models lets them go first; any later change of
    // the slots makes the home read them again.
    delete status;
    delete connect;
    delete exitCountry;
    toggle = nullptr; // went with its binding
    auto* slots = qvariant_cast<HomeSlots*>(root->property("homeSlots"));
    slots->setProperty("desktop", true);
    settle(100);
    // With the models gone the page falls back to its disconnected look, though the last state it
    // was given was connected.
    EXPECT_EQ(textOf("ios-status-title"), QStringLiteral("Disconnected"));
    auto* vpnSwitch = find("ios-vpn-switch");
    ASSERT_NE(vpnSwitch, nullptr);
    EXPECT_FALSE(vpnSwitch->property("checked").toBool());
    // Nothing is left to count these taps; the check is that the page survives them.
    tap(vpnSwitch);
    tap(find("ios-vpn-row"));
}

TEST_F(IosPages, SignInPageOutlivesTheActionItWasHanded)
{
    ASSERT_NO_FATAL_FAILURE(loadLogin());
    auto* slots = root->findChild<LoginSlots*>();
    ASSERT_NE(slots, nullptr);
    // The test makes this action itself and gives it no parent, so it can delete it while the page
    // still stands.
    auto* action = new LoginAction;
    action->setProperty("label", QStringLiteral("Sign in"));
    action->setProperty("pressable", true);
    slots->setProperty("loginAction", QVariant::fromValue(action));
    settle(100);
    const auto labelShown = [&] {
        const auto items = root->findChildren<QQuickItem*>();
        return std::any_of(items.begin(), items.end(), [](const QQuickItem* item) {
            return item->inherits("QQuickText") && item->property("text").toString() == QStringLiteral("Sign in");
        });
    };
    // The label has to be seen first, or its absence after the deletion would prove nothing.
    ASSERT_TRUE(labelShown());
    delete action;
    // Changing another slot makes the page read its slots again, now without an action.
    slots->setProperty("title", QStringLiteral("Welcome"));
    settle(100);
    EXPECT_FALSE(labelShown());
    // A press with no action behind it must simply do nothing.
    tap(find("login-submit"));
}
