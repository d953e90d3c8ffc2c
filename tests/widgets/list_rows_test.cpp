/*
 * Loads small QML pages, taps rows by object name and reads what the page collected in its reports
 * list, in the order the taps happened. The same page of rows is run twice, once in the default
 * look and once with a skin that supplies its own row component. Two further tests load settings
 * sections and compare visibility and scene geometry. Screenshots are grabbed along the way, and
 * each change is followed by a settle or a wait before anything is checked.
 */
#include "support/async_test.h"
#include "support/qml_view_fixture.h"
#include "support/quick_harness.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "widgets/input_dialogs.h"

#include <QFile>
#include <QQmlProperty>
#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// The rows of a settings page, every kind once, counting what they report.
const QByteArray kRows = R"(
OverlayHost {
    id: page
    property var reports: []
    function note(text) { page.reports = page.reports.concat([text]) }
    Rectangle { anchors.fill: parent; color: Theme.bgTop }
    Column {
        width: parent.width
        ListHeader { width: parent.width; title: "Network"; subtitle: "How traffic leaves" }
        SectionCard {
            width: parent.width
            ListItem { objectName: "plain"; width: parent.width; title: "Plain row"; subtitle: "With a subtitle"
                       onTapped: page.note("tapped") }
            ListItem { objectName: "switch"; width: parent.width; rowKind: "switch"; title: "System proxy"; checked: true
                       onToggledTo: value => page.note("switch " + value) }
            ListItem { objectName: "radio"; width: parent.width; rowKind: "radio"; title: "Rule"; checked: true
                       leftPadding: 12; horizontalTitleGap: 8
                       onRadioChosen: none => page.note("radio " + (none ? "none" : "rule")) }
            ListItem { objectName: "options"; width: parent.width; rowKind: "options"; title: "Mode"
                       options: ["Rule", "Global", "Direct"]; optionIndex: 0
                       onOptionAnswered: index => page.note("option " + index) }
            ListItem { objectName: "input"; width: parent.width; rowKind: "input"; title: "Mixed port"
                       inputValue: "7890"; resetValue: "7890"; hasResetValue: true
                       validator: text => text.length > 5 ? "Too long" : ""
                       onInputAnswered: (given, text) => page.note(given ? "input " + text : "input none") }
            ListItem { objectName: "with-trailing"; width: parent.width; rowKind: "options"; title: "Own trailing"
                       trailing: Component { Text { text: "Auto"; color: Theme.textSecondary } } }
        }
        NullStatus { width: parent.width; height: 80; text: "No data" }
    }
}
)";

class ListRows : public QmlViewFixture {
protected:
    // Reads the array the page's note function replaces on each report, so it holds everything
    // since the page was loaded, oldest first.
    QStringList reports() const { return root->property("reports").toStringList(); }
};

TEST_F(ListRows, DefaultLookRowsReportWhatTheirKindDoes)
{
    ASSERT_TRUE(load(kRows));
    settle(100);
    grab(QStringLiteral("list-rows-light"));

    tap(find("plain"));
    // The page never writes the new value back; the row starts checked, so the tap reports the
    // opposite, false.
    tap(find("switch"));
    tap(find("radio"));
    // The row and its radio button answer differently: a tap on the checked row chooses it again,
    // while a tap on the button itself clears the choice, reported as none.
    tap(find("list-item-radio"));
    EXPECT_EQ(reports(), (QStringList { "tapped", "switch false", "radio rule", "radio none" }));

    // Each dialog is waited for, open and then gone: a tap while one still
    // fades out lands on its layer, not on the row.
    auto* dialogs = DialogService::instance();
    tap(find("options"));
    ASSERT_TRUE(waitUntil([&] { return dialogs->open(); }));
    settle(200);
    grab(QStringLiteral("list-rows-options"));
    // Options are numbered from 0, so this is "Global" and is reported as index 1.
    tap(find("option-1"));
    ASSERT_TRUE(waitUntil([&] { return !dialogs->open(); }));
    settle(400);
    tap(find("input"));
    ASSERT_TRUE(waitUntil([&] { return dialogs->open(); }));
    settle(200);
    // Closing the dialog without an answer still reports, with given false, which the page notes
    // as "input none".
    dialogs->dismiss();
    settle(50);
    // The first four reports were checked above; mid(4) leaves only those of the two dialogs.
    EXPECT_EQ(reports().mid(4), (QStringList { "option 1", "input none" }));
    EXPECT_TRUE(find("list-item-tile")->isVisible()) << "no kit: the default look";
    // The place for a kit's row exists in the default look too, but holds no item.
    EXPECT_FALSE(find("list-item-kit")->property("item").value<QObject*>());

    // The page stays loaded, so the second picture shows the existing rows after the theme changed
    // under them.
    Theme::instance()->setDark(true);
    settle(50);
    grab(QStringLiteral("list-rows-dark"));
}

// A skin whose row kit draws rows as plain boxes showing what they got.
class KitSkin : public ZuviUiSkin, public SkinKit {
public:
    explicit KitSkin(QUrl row)
        : m_row(std::move(row))
    { }
    QString id() const override { return QStringLiteral("kit-test"); }
    Argb accent(bool) const override { return 0xFF007AFF; }
    Argb homeBackground(bool) const override { return 0xFFF2F2F7; }
    // The skin is its own kit, which is why the class has both bases.
    const SkinKit* kit() const override { return this; }
    std::optional<IconData> mapIcon(const IconData&) const override { return std::nullopt; }
    // A URL is given for the row part alone; every other part gets an empty one.
    QUrl component(KitPart part) const override { return part == KitPart::row ? m_row : QUrl(); }

private:
    QUrl m_row;
};

TEST_F(ListRows, AKitDrawsTheRowsAndNavigatingRowsWithoutTrailingGetTheChevron)
{
    // The directory is removed with this object, so it has to live until the rows have been loaded
    // from it.
    QTemporaryDir dir;
    QFile row(dir.path() + "/KitRow.qml");
    ASSERT_TRUE(row.open(QIODevice::WriteOnly));
    // The properties are the ones the list row hands over. The title gains a visible mark when a
    // chevron is asked for, so the screenshot shows it too, and the tap is passed back through the
    // tapped signal.
    row.write(R"(import QtQuick
Item {
    property Component leading: null
    property string icon
    property color iconColor
    property Component trailing: null
    property string title
    property string subtitle
    property bool showsChevron: false
    property bool tappable: false
    signal tapped()
    implicitHeight: 44
    TapHandler { onTapped: parent.tapped() }
    Text { text: title + (showsChevron ? "  >" : "") }
}
)");
    // Closing flushes the buffered text to disk; before that the engine could read an incomplete
    // file.
    row.close();
    const KitSkin skin(QUrl::fromLocalFile(row.fileName()));
    // The skin is set and the theme refreshed before the page is loaded, so the rows are created
    // with the kit already in place.
    ZuviUi::overrideSkinForTesting(&skin);
    Theme::instance()->refresh();

    ASSERT_TRUE(load(kRows));
    settle(100);
    grab(QStringLiteral("list-rows-kit"));
    // Rows share the object name of their kit holder, so a search of the whole page could end in
    // another row. This looks only among the direct children of the named row and returns the item
    // loaded there.
    const auto kitItemOf = [&](const char* name) {
        for (QQuickItem* child : find(name)->childItems())
            if (child->objectName() == QLatin1String("list-item-kit"))
                return QQmlProperty::read(child, QStringLiteral("item")).value<QQuickItem*>();
        // The cast gives both returns the same type, which the lambda's deduced return type needs.
        // A null result means the row has no such child.
        return static_cast<QQuickItem*>(nullptr);
    };
    // Stops here if the kit row was not created, since the lines below dereference it.
    ASSERT_TRUE(kitItemOf("options"));
    EXPECT_TRUE(kitItemOf("options")->property("showsChevron").toBool());
    EXPECT_TRUE(kitItemOf("input")->property("showsChevron").toBool());
    // This row is of the options kind like the first one, but its own trailing component takes the
    // chevron's place.
    EXPECT_FALSE(kitItemOf("with-trailing")->property("showsChevron").toBool());
    EXPECT_FALSE(kitItemOf("plain")->property("showsChevron").toBool());
    EXPECT_FALSE(find("list-item-tile")->isVisible());

    // The kit row only emits tapped and knows nothing of kinds; the list row around it turns that
    // into the switch's report.
    tap(kitItemOf("switch"));
    EXPECT_EQ(reports(), QStringList { "switch false" });
}

TEST_F(ListRows, AnEmptySectionKeepsOnlyItsCardInTheDefaultLook)
{
    ASSERT_TRUE(load("Column { anchors.fill: parent\n"
                     "  SettingsSection { objectName: 'empty'; width: parent.width; title: 'Nothing' }\n"
                     "  SettingsSection { objectName: 'full'; width: parent.width; title: 'General'\n"
                     "    ListItem { width: parent.width; title: 'A row' } } }"));
    settle(50);
    EXPECT_TRUE(find("empty")->isVisible());
    // The first child is the section's header. The section itself stays visible here, unlike an
    // empty one inside a SettingsList.
    EXPECT_FALSE(find("empty")->childItems().first()->isVisible()) << "no header without rows";
    EXPECT_TRUE(find("full")->childItems().first()->isVisible());
    grab(QStringLiteral("settings-sections"));
}

TEST_F(ListRows, TheSectionsOfASettingsListShareOneCard)
{
    ASSERT_TRUE(
        load("SettingsList { anchors.fill: parent\n"
             "  SettingsSection { objectName: 'general'; width: parent.width; ownCard: false; title: 'General'\n"
             "    ListItem { width: parent.width; title: 'Start at login'; rowKind: 'switch' }\n"
             "    ListItem { width: parent.width; title: 'Language'; rowKind: 'options' } }\n"
             "  SettingsSection { objectName: 'empty'; width: parent.width; ownCard: false; title: 'Nothing' }\n"
             "  SettingsSection { objectName: 'network'; width: parent.width; ownCard: false; title: '网络'\n"
             "    ListItem { width: parent.width; title: 'A rather long row title that has to be cut short "
             "somewhere'; subtitle: '系统代理'; rowKind: 'switch' } } }"));
    settle(50);
    // Only visible cards count, so a section may still contain a hidden one of its own.
    ASSERT_EQ(quick::countItems(root.get(), QStringLiteral("section-card"), quick::Visibility::visibleOnly), 1)
        << "one card for every section";
    EXPECT_FALSE(find("empty")->isVisible()) << "a section without rows takes no space";

    // The card runs from the first section's header to the last row, 12 in
    // from the sides, and the rows lie inside it.
    QQuickItem* card = quick::findItem(root.get(), QStringLiteral("section-card"), quick::Visibility::visibleOnly);
    // Boxes are mapped to scene coordinates because the card and the sections need not share a
    // parent.
    const QRectF cardBox = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    // Only the top edge of this box is used, so a height of 1 is enough. The last section below
    // needs its full height for the bottom edge.
    const QRectF general = find("general")->mapRectToScene(QRectF(0, 0, find("general")->width(), 1));
    QQuickItem* network = find("network");
    const QRectF last = network->mapRectToScene(QRectF(0, 0, network->width(), network->height()));
    EXPECT_DOUBLE_EQ(cardBox.top(), general.top());
    EXPECT_DOUBLE_EQ(cardBox.bottom(), last.bottom());
    EXPECT_DOUBLE_EQ(cardBox.left(), 12);
    EXPECT_DOUBLE_EQ(cardBox.right(), 420 - 12);
    EXPECT_GE(last.left(), cardBox.left());
    EXPECT_LE(last.right(), cardBox.right());
    grab(QStringLiteral("settings-list-light"));
    Theme::instance()->setDark(true);
    // Lets the theme change reach the items before the picture is taken.
    settle(50);
    grab(QStringLiteral("settings-list-dark"));
}

} // namespace
