/*
 * Loads the skins' home and sign-in pages under awkward conditions and checks what they draw and
 * which taps they take. Each pass picks the skin by its id and refreshes the theme before it loads
 * the page, so the page comes up in that skin's colours, and drops the root at the end so that the
 * next pass starts from an empty scene. The toggle stands in for the VPN control: tests set its
 * state and read back the taps it counted. Skin, theme, language and brand colour are shared by
 * the whole process, so a change to them outlives the page.
 */
#include "ui/skin_slots_fixture.h"
#include "ui/skins/brand/brand_look.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_ui_skin.h"

#include "common/reactive.h"
#include "l10n/localization.h"
#include "models/node_line.h"
#include "ui/live_home_status.h"

#include "support/quick_harness.h"

#include <QQmlProperty>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class SkinHomesReview : public SkinSlotsFixture {
protected:
    // The user's colour is a static setting that would carry over into the next test, so it is
    // cleared along with the fixture.
    void TearDown() override
    {
        ZuviBrand::setUserColor(std::nullopt);
        SkinSlotsFixture::TearDown();
    }

    // A property name the item does not have reads as an invalid colour, which matches none of the
    // expected ones.
    QColor colorOf(const char* item, const char* property) const
    {
        return QQmlProperty::read(find(item), QString::fromLatin1(property)).value<QColor>();
    }
};

// A new user sees the "tap to connect" bubble over the connect control of
// every skin that draws its own, in that skin's colours.
TEST_F(SkinHomesReview, EveryDrawnConnectControlShowsTheFirstConnectHintAboveIt)
{
    for (const auto& home : kDrawnHomes) {
        SCOPED_TRACE(home.skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(home.skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(loadHome(home.module, home.home));
        auto* hint = find("slot-connect-hint");
        auto* control = find(home.connect);
        ASSERT_NE(hint, nullptr);
        ASSERT_NE(control, nullptr);
        // Both edges are mapped to the scene, as the two items need not share a parent. The hint's
        // bottom may lie at most half a pixel below the control's top, which leaves room for
        // rounding.
        EXPECT_LE(hint->mapToScene(QPointF(0, hint->height())).y(), control->mapToScene(QPointF()).y() + 0.5);
        const auto* theme = Theme::instance();
        const std::string skin = home.skin;
        // The theme's primary pair is the rule; orb takes the brand colour with its matching text
        // colour, and brand turns to a white bubble.
        QColor bubble = theme->primary(), text = theme->onPrimary();
        if (skin == "orb") {
            bubble = QColor::fromRgba(ZuviBrand::primary());
            text = QColor::fromRgba(ZuviBrand::onColor(ZuviBrand::primary()));
        } else if (skin == "brand") {
            bubble = Qt::white;
            text = BrandLook::onWhite();
        }
        EXPECT_EQ(colorOf("slot-connect-hint", "bubbleColor"), bubble);
        EXPECT_EQ(colorOf("slot-connect-hint", "textColor"), text);
        grab(QStringLiteral("review-hint-%1").arg(QLatin1String(home.skin)));
        root.reset();
    }
}

// Puts several troubles into one name: tags in front, then an eight-character piece repeated until
// the name has at least 200 characters, then right-to-left text at the end.
QString hostileNodeName()
{
    QString name = QStringLiteral("<b>粗</b><img src=http://127.0.0.1:1/x> ");
    while (name.size() < 200)
        name += QStringLiteral("东京高速专线节点");
    return name + QStringLiteral(" עברית العربية");
}

// Outside texts (node and node-line names) reach the skins' status blocks
// as plain text and stay inside the window, narrow or wide, light or dark.
TEST_F(SkinHomesReview, HostileNamesStayPlainAndInsideTheWindowAtEveryWidth)
{
    const QSize sizes[] = { { 400, 860 }, { 640, 480 }, { 800, 600 }, { 1280, 800 } };
    // In Chinese, whose labels are the ones a new user here reads.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    for (const auto& home : kFiveSkins) {
        ZuviUi::overrideIdForTesting(QString::fromLatin1(home.skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(loadHome(home.module, home.home));
        const QString node = hostileNodeName();
        // The name is both the group's only node and its selected one, so the page has to show it.
        setGroups({ makeGroup(QStringLiteral("Proxy"), GroupType::Selector, { node }, node) });
        select(QStringLiteral("Proxy"), node);
        setRunTime(3723000);
        addTraffic(987654321, 123456789012);
        toggle->set({ true, false, false });
        auto line = reactive::Source<std::optional<NodeLine>>::make(
            NodeLine { QStringLiteral("<img src=http://127.0.0.1:1/y>线路"), QStringLiteral("line.example") });
        // The root is passed as the parent, so dropping it at the end of the pass deletes this
        // status too.
        auto* hostile = new LiveHomeStatus(*holders, line, root.get());
        // The status is handed over after the page has loaded, so the page must pick up the change
        // while it is running.
        qvariant_cast<HomeSlots*>(root->property("homeSlots"))->setStatus(hostile);
        for (const QSize size : sizes) {
            resizeTo(size.width(), size.height());
            for (const bool dark : { false, true }) {
                // Dark is tried at the width of 400 only, which makes five rounds for each skin:
                // four sizes in light and one in dark.
                if (dark && size.width() != 400)
                    continue;
                SCOPED_TRACE(QStringLiteral("%1 %2x%3 %4")
                                 .arg(QLatin1String(home.skin))
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(dark ? "dark" : "light")
                                 .toStdString());
                Theme::instance()->setDark(dark);
                settle(120);
                for (auto* item : root->findChildren<QQuickItem*>()) {
                    // The class is matched by name because QQuickText has no public header;
                    // inherits also accepts types derived from it. Hidden and zero-width texts
                    // draw nothing that could leave the window.
                    if (!item->inherits("QQuickText") || !item->isVisible() || item->width() <= 0)
                        continue;
                    const QString text = item->property("text").toString();
                    // Own markup (the orb's status line) escapes what it quotes.
                    if (text.contains(QStringLiteral("<img")) || text.contains(QStringLiteral("<b>"))) {
                        // Format 0 is Text.PlainText. The default, Text.AutoText, would recognise
                        // the tags and draw them as markup, and so try to load the image.
                        EXPECT_EQ(item->property("textFormat").toInt(), 0) << text.toStdString();
                    }
                    // The item's box is compared in scene coordinates, with half a pixel of slack
                    // for rounding. Only the left and right edges matter here.
                    const QRectF at = item->mapRectToScene(item->boundingRect());
                    EXPECT_LE(at.right(), size.width() + 0.5) << text.left(40).toStdString();
                    EXPECT_GE(at.left(), -0.5) << text.left(40).toStdString();
                }
                if (size.width() == 400 || size.width() == 1280)
                    grab(QStringLiteral("review-hostile-%1-%2-%3")
                             .arg(QLatin1String(home.skin))
                             .arg(size.width())
                             .arg(dark ? "dark" : "light"));
            }
        }
        Theme::instance()->setDark(false);
        root.reset();
    }
    // Later tests in the same process look for English labels, so the language must not stay
    // Chinese.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

// A home or sign-in page before the page has handed anything over (no slots,
// or slots with nothing in them) draws its own parts without a warning.
TEST_F(SkinHomesReview, PagesWithoutSlotsOrWithEmptySlotsLoadQuietly)
{
    for (const auto& skin : kFiveSkins) {
        SCOPED_TRACE(skin.skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin.skin));
        Theme::instance()->refresh();
        for (const char* element : { skin.home, skin.login }) {
            // This compares pointers, not texts: element is a copy of one of the two pointers in
            // the list, so equality tells which page it is.
            const bool home = element == skin.home;
            for (const bool empty : { false, true }) {
                const QString slotsType = home ? QStringLiteral("HomeSlots") : QStringLiteral("LoginSlots");
                // The slots object is declared in both rounds, so they differ only in what
                // pageSlots gets: null first, then the empty object.
                const QString qml = QStringLiteral("import QtQuick\nimport Kestivo.Ui\nimport %1\nItem {\n"
                                                   "    %2 { id: none }\n"
                                                   "    %3 { anchors.fill: parent; pageSlots: %4 }\n}\n")
                                        .arg(QLatin1String(skin.module), slotsType, QLatin1String(element),
                                             empty ? QStringLiteral("none") : QStringLiteral("null"));
                ASSERT_NO_FATAL_FAILURE(load(qml.toUtf8()));
                // Changing the theme on the loaded page makes its colour bindings run again, still
                // without anything in the slots.
                for (const bool dark : { false, true }) {
                    Theme::instance()->setDark(dark);
                    settle(20);
                }
                // The loop above ends with dark, so this picture shows the dark theme.
                if (empty)
                    grab(QStringLiteral("review-empty-%1").arg(QLatin1String(element)));
                Theme::instance()->setDark(false);
                root.reset();
            }
        }
    }
}

// The round connect controls answer taps on their disc only: a tap beside
// it, on the halo or the empty corner of its box, must not toggle the VPN.
TEST_F(SkinHomesReview, RoundConnectControlsTakeTapsOnTheirDiscOnly)
{
    const struct {
        const char* skin;
        const char* module;
        const char* element;
        const char* control;
        double disc; // share of the control's size
    } controls[] = {
        { "orb", "Kestivo.Skins.Orb", "OrbHome", "orb-button", 0.62 },
        { "aurora", "Kestivo.Skins.Aurora", "AuroraHome", "aurora-ring", 0.71 },
        { "brand", "Kestivo.Skins.Brand", "BrandHome", "brand-button", 0.6 },
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(c.skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(loadHome(c.module, c.element));
        // Makes the control ready to take presses. Otherwise the taps beside the disc would count
        // as zero for the wrong reason.
        toggle->set({ false, false, false });
        settle(100);
        auto* control = find(c.control);
        ASSERT_NE(control, nullptr);
        // The width also serves for the vertical centre below, so the control has to be square.
        const qreal size = control->width();
        const auto at = [&](qreal x, qreal y) { return control->mapToScene(QPointF(x, y)); };
        // The box's corner, then just outside the disc on the halo.
        quick::tapAt(*window, at(4, 4), 50);
        // For a control 200 wide with a share of 0.62 the disc's radius is 62, so this tap lands
        // at x = 166, 4 outside the edge at 162, and the later one at x = 158, 4 inside it.
        quick::tapAt(*window, at(size / 2 + c.disc * size / 2 + 4, size / 2), 50);
        EXPECT_EQ(toggle->taps, 0);
        // Just inside the disc's edge, and its centre.
        quick::tapAt(*window, at(size / 2 + c.disc * size / 2 - 4, size / 2), 50);
        quick::tapAt(*window, at(size / 2, size / 2), 50);
        // The count runs on from the zero above, so both taps on the disc must have arrived, once
        // each.
        EXPECT_EQ(toggle->taps, 2);
        root.reset();
    }
}

} // namespace
} // namespace kestivo::test
