/*
 * Finds widgets in the accessibility tree by role and name, presses them there as assistive
 * software would, and checks what reached the page. The settings page collects each report in a
 * list on its root, so one comparison covers both the content and the order. The list page is
 * checked through its model's signal instead. Options and edits open through DialogService, so
 * those presses need a wait before the dialog's content can be looked up.
 */
#include "support/accessible_tree.h"
#include "support/qml_view_fixture.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "widgets/input_dialogs.h"
#include "widgets/list_input_model.h"

#include <QQmlProperty>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// A settings page's rows of each kind, and the scaffold's icon buttons,
// counting what they report.
const QByteArray kPage = R"(
OverlayHost {
    id: page
    property var reports: []
    function note(text) { page.reports = page.reports.concat([text]) }
    CommonScaffold {
        anchors.fill: parent
        title: "Network"
        showBack: true
        showClose: true
        onBack: page.note("back")
        onCloseRequested: page.note("close")
        Column {
            width: parent.width
            SectionCard {
                width: parent.width
                ListItem { width: parent.width; title: "Plain row"; subtitle: "With a subtitle"
                           onTapped: page.note("tapped") }
                ListItem { width: parent.width; title: "Version"; subtitle: "1.0"; tappable: false
                           onTapped: page.note("version") }
                ListItem { width: parent.width; rowKind: "switch"; title: "System proxy"; checked: true
                           onToggledTo: value => page.note("switch " + value) }
                ListItem { width: parent.width; rowKind: "radio"; title: "Smart routing" }
                ListItem { width: parent.width; rowKind: "options"; title: "Mode"
                           options: ["Rule", "Global", "Direct"]; optionIndex: 0
                           onOptionAnswered: index => page.note("option " + index) }
            }
        }
    }
}
)";

class WidgetAccessibility : public QmlViewFixture {
protected:
    // Reads the property of the loaded root, so it has meaning just for a test that loaded kPage.
    QStringList reports() const { return root->property("reports").toStringList(); }
    // Looks in the fixture's window for a node with this role and name. The tests assert that the
    // result is not null before they read through it.
    QAccessibleInterface* only(QAccessible::Role role, const char* name) const
    {
        return accessible::only(*window, role, QString::fromUtf8(name));
    }

    accessible::Active active;
};

// In the default look and in the iOS kit's rows alike: each row is a list
// item named by its title (its subtitle the description) whose press does
// what a tap does, the switch a named check box with its state, and the
// options it opens are list items with the chosen one selected.
TEST_F(WidgetAccessibility, RowsAreNamedListItemsThatPressLikeATap)
{
    for (const char* skin : { "classic", "ios" }) {
        // Adds the skin's name to a failure message, as the same lines run for both skins.
        SCOPED_TRACE(skin);
        // The skin is chosen and the theme refreshed before the page loads, so that the rows are
        // built in the look under test.
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin));
        Theme::instance()->refresh();
        ASSERT_TRUE(load(kPage));
        settle(100);
        // Comparing with an empty list, not a count, makes a failure print the controls that lack
        // a name.
        EXPECT_EQ(accessible::unnamedControls(*window), QStringList());

        auto* plain = only(QAccessible::ListItem, "Plain row");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->text(QAccessible::Description), QStringLiteral("With a subtitle"));
        EXPECT_TRUE(accessible::act(plain));
        // The result is not checked here. What counts is that the list of reports below has no
        // "version", since the row is not tappable.
        accessible::act(only(QAccessible::ListItem, "Version"));
        auto* proxy = only(QAccessible::CheckBox, "System proxy");
        ASSERT_NE(proxy, nullptr);
        EXPECT_TRUE(proxy->state().checked);
        // Presses the row and not its check box. The switch starts checked, so the report asks for
        // false.
        EXPECT_TRUE(accessible::act(only(QAccessible::ListItem, "System proxy")));
        EXPECT_NE(only(QAccessible::RadioButton, "Smart routing"), nullptr);
        EXPECT_TRUE(accessible::act(only(QAccessible::Button, "Back")));
        EXPECT_TRUE(accessible::act(only(QAccessible::Button, "Close")));
        // The exact list shows that each press reported once and in order, and that the Version
        // row stayed silent.
        EXPECT_EQ(reports(), (QStringList { "tapped", "switch false", "back", "close" }));

        EXPECT_TRUE(accessible::act(only(QAccessible::ListItem, "Mode")));
        settle(200);
        ASSERT_TRUE(DialogService::instance()->open());
        auto* chosen = only(QAccessible::ListItem, "Rule");
        auto* other = only(QAccessible::ListItem, "Global");
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(other, nullptr);
        // Rule is selected because the row's optionIndex is 0.
        EXPECT_TRUE(chosen->state().selected);
        EXPECT_FALSE(other->state().selected);
        EXPECT_TRUE(accessible::act(other));
        settle(200);
        // Skips the four reports already compared. Global is the second option, so its index is 1.
        EXPECT_EQ(reports().mid(4), QStringList { "option 1" });
        EXPECT_FALSE(DialogService::instance()->open());
        // Destroys the page before the next pass changes the skin. The page loaded then starts
        // with an empty list of reports, which the fixed positions above depend on.
        root.reset();
    }
}

// The entries of a list page are rows with an edit and a delete button
// each, the entry as the buttons' description; the add button is named
// though it shows an icon.
TEST_F(WidgetAccessibility, ListPageEntriesEditDeleteAndAddByName)
{
    ASSERT_TRUE(load("OverlayHost {\n"
                     "  property alias listModel: listModel\n"
                     "  ListInputPage { anchors.fill: parent\n"
                     "    model: ListInputModel { id: listModel; title: 'Bypass domains'\n"
                     "                            items: ['localhost', '*.lan'] } } }"));
    // The model is nested inside the page, and the alias on the root is what makes it reachable
    // from here.
    auto& model = *QQmlProperty::read(root.get(), "listModel").value<ListInputModel*>();
    QList<QStringList> reported;
    QObject::connect(&model, &ListInputModel::changeRequested, [&](const QStringList& l) { reported.append(l); });
    settle(100);
    EXPECT_EQ(accessible::unnamedControls(*window), QStringList());
    EXPECT_NE(only(QAccessible::ListItem, "*.lan"), nullptr);
    EXPECT_NE(only(QAccessible::Button, "Add"), nullptr);

    // Each entry has buttons with the same names, so the name alone cannot tell them apart; the
    // description holds the entry. A miss is recorded as a failure that names the button and the
    // entry.
    const auto forEntry = [&](const char* name, const QString& entry) -> QAccessibleInterface* {
        for (auto* node : accessible::nodes(*window, QAccessible::Button, QString::fromUtf8(name)))
            if (node->text(QAccessible::Description) == entry)
                return node;
        ADD_FAILURE() << "no " << name << " button for " << entry.toStdString();
        return nullptr;
    };
    EXPECT_TRUE(accessible::act(forEntry("Delete", QStringLiteral("*.lan"))));
    // Delete asks for the list without the entry and leaves the items as they are: *.lan is still
    // there for the edit below.
    EXPECT_EQ(reported, QList<QStringList> { { "localhost" } });

    EXPECT_TRUE(accessible::act(forEntry("Edit", QStringLiteral("*.lan"))));
    settle(200);
    // The cast gives null if another kind of dialog is open, and the assertion then stops the test
    // before the text is read.
    auto* dialog = qobject_cast<AddDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("*.lan"));
    // The dialog service is shared, so the dialog is not left open for the next test.
    DialogService::instance()->dismiss();
    settle(100);
}

} // namespace
