/*
 * Loads the common widgets in small QML pages, drives them with taps and keys, and saves pictures
 * of them under fixed names. The scaffold tests work through CommonScaffoldState, the object that
 * a frame shares with the page inside it. The dialog tests start a request, act on the overlay and
 * then await the answer. Theme, skin, language, scroll cache and open dialog are reached through
 * global objects, so the tests set what they depend on before loading or checking.
 */
#include "l10n/localization.h"
#include "state/global_state.h"
#include "support/async_test.h"
#include "support/qml_view_fixture.h"
#include "support/quick_harness.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "widgets/common_scaffold_state.h"
#include "widgets/input_dialogs.h"

#include <QQmlProperty>

using namespace kestivo;
using namespace kestivo::test;

namespace {

class WidgetGallery : public QmlViewFixture { };

// The inner page reads the frame's title through the attached CommonScaffoldState. The fallback to
// an empty string covers the time when no state is attached yet.
const QByteArray kScaffold = R"(
CommonScaffold {
    title: "Rules"
    Rectangle {
        objectName: "page"
        anchors.fill: parent
        color: "transparent"
        // What a page sees of its frame.
        readonly property string frameTitle: CommonScaffoldState.state ? CommonScaffoldState.state.title : ""
        Text { anchors.centerIn: parent; text: "Body"; color: Theme.textPrimary }
    }
}
)";

// Gives null if the item has no such property or it holds another type, so callers assert the
// result before using it.
CommonScaffoldState* stateOf(QQuickItem* scaffold)
{
    return QQmlProperty::read(scaffold, QStringLiteral("scaffoldState")).value<CommonScaffoldState*>();
}

// Gives the frame a search that records each text searched for.
void recordSearches(CommonScaffoldState& state, QStringList& searches)
{
    // The update ignores the search that was there and returns a new one. The list is captured by
    // reference, so it has to outlive every search that the frame can still run.
    state.updateSearchState([&searches](const std::optional<AppBarSearchState>&) {
        AppBarSearchState s;
        s.onSearch = Identity<const std::function<void(const QString&)>>::make(
            [&searches](const QString& text) { searches.append(text); });
        return std::optional(s);
    });
}

TEST_F(WidgetGallery, ScaffoldDrawsItsModesKeywordsAndProgress)
{
    QQuickItem* scaffold = load(kScaffold);
    ASSERT_TRUE(scaffold);
    CommonScaffoldState* state = stateOf(scaffold);
    ASSERT_TRUE(state);
    // The page's way to the state and the frame's own property have to lead to the same object.
    EXPECT_EQ(CommonScaffoldState::of(find("page")), state);
    EXPECT_EQ(find("page")->property("frameTitle").toString(), QStringLiteral("Rules"));

    QStringList searches;
    recordSearches(*state, searches);
    // Two keywords, so that deleting one chip below leaves something to compare.
    state->addKeyword(QStringLiteral("google.com"));
    state->addKeyword(QStringLiteral("DIRECT"));
    settle(50);
    EXPECT_TRUE(find("scaffold-search-button")->isVisible());
    EXPECT_TRUE(find("scaffold-keywords")->isVisible());
    grab(QStringLiteral("scaffold-normal"));

    tap(find("scaffold-search-button"));
    EXPECT_TRUE(state->searching());
    // Opening the search moves the focus to its field, which is why the text below can be typed
    // without another tap.
    EXPECT_TRUE(find("scaffold-search")->hasActiveFocus());
    typeText(QStringLiteral("goo"));
    // The search runs while typing; Return is not pressed.
    EXPECT_EQ(searches.last(), QStringLiteral("goo"));
    EXPECT_EQ(state->searchText(), QStringLiteral("goo"));
    grab(QStringLiteral("scaffold-search"));

    // Esc while searching ends the mode and keeps the page.
    pressKey(Qt::Key_Escape);
    settle(30);
    EXPECT_FALSE(state->searching());
    // Leaving the mode searches once more with empty text, which lets a page drop its filter.
    EXPECT_EQ(searches.last(), QString());

    // A chip's delete removes its keyword.
    QQuickItem* deleteButton = find("chip-delete");
    ASSERT_TRUE(deleteButton);
    // The lookup gives the chip of google.com, the keyword added first, so DIRECT remains.
    tap(deleteButton);
    EXPECT_EQ(state->keywords(), QStringList { "DIRECT" });

    Theme::instance()->setDark(true);
    AppBarEditState edit;
    edit.editCount = 2;
    edit.isEdit = true;
    state->setViewEditState(edit);
    settle(50);
    EXPECT_TRUE(find("scaffold-close-edit")->isVisible());
    // While editing, the count takes the place of the title "Rules".
    EXPECT_EQ(find("scaffold-title")->property("text").toString(), QStringLiteral("2 items have been selected"));
    grab(QStringLiteral("scaffold-edit-dark"));
}

TEST_F(WidgetGallery, TheTitleFollowsTheLanguageAndThePageKeepsItsSettings)
{
    // Sets the language first, as the localization object is shared and the check on "Logs" needs
    // English.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    QQuickItem* scaffold = load(R"(
CommonScaffold {
    title: Localization.texts.t("logs")
    Item { objectName: "page"; anchors.fill: parent }
}
)");
    ASSERT_TRUE(scaffold);
    CommonScaffoldState* state = stateOf(scaffold);
    ASSERT_TRUE(state);
    QStringList searches;
    recordSearches(*state, searches);
    state->addKeyword(QStringLiteral("DIRECT"));
    settle(30);
    // The same title item is read after each switch: the text changes in place, without loading
    // the page again.
    QQuickItem* title = find("scaffold-title");
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Logs"));

    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    settle(30);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("日志"));
    // The title has changed, but just because of the language, so the search and the keywords have
    // to survive. A frame that took each new title for a new page would lose both here.
    EXPECT_TRUE(state->hasSearch());
    EXPECT_EQ(state->keywords(), QStringList { "DIRECT" });

    // The selection count is composed by the frame and follows as well.
    AppBarEditState edit;
    edit.editCount = 2;
    edit.isEdit = true;
    state->setViewEditState(edit);
    settle(30);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("已选择 2 项"));
    // Checks the way back and also leaves English set, which the other scaffold test needs for its
    // selection text.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    settle(30);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("2 items have been selected"));
    EXPECT_TRUE(state->hasSearch());

    // Another page taking the frame still starts afresh.
    scaffold->setProperty("title", QStringLiteral("Connections"));
    // There is no wait before this check: the frame drops the old page's search and keywords while
    // the title is being set.
    EXPECT_FALSE(state->hasSearch());
    EXPECT_TRUE(state->keywords().isEmpty());
}

// Rows are 20 high in a view of 200, so 40 lines give a content height of 800 and an end position
// of 600. Each call of show() assigns a new array, so repeating a count hands the box a list that
// is equal but not the same object.
const QByteArray kLogList = R"(
Item {
    id: root
    property var lines: []
    // The list grows in place, as a log model does; equal lists change nothing.
    function show(n) {
        while (model.count < n)
            model.append({ line: "line " + model.count })
        const next = []
        for (let i = 0; i < n; ++i)
            next.push("line " + i)
        root.lines = next
    }
    ListModel { id: model }
    ListView {
        id: list
        objectName: "list"
        anchors.fill: parent
        model: model
        delegate: Text { required property string line; text: line; height: 20 }
        CommonScrollBar.vertical: CommonScrollBar {}
    }
    ScrollToEndBox {
        target: list
        tag: "rules"
        dataSource: root.lines
    }
}
)";

TEST_F(WidgetGallery, ALogListFollowsNewLinesOnlyWhileLeftAtTheEnd)
{
    // The scroll cache is global and outlives a page. It is emptied so that the list counts as not
    // scrolled yet, and again at the end so that nothing stays for later tests.
    globalState().listScrollCache.clear();
    QQuickItem* page = load(kLogList, QSize(300, 200));
    ASSERT_TRUE(page);
    QQuickItem* list = find("list");
    // A function and not a stored number, because the end moves with each line added.
    const auto maxY = [&] { return list->property("contentHeight").toDouble() - list->height(); };

    QMetaObject::invokeMethod(page, "show", Q_ARG(QVariant, 40));
    settle(400);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), maxY()) << "never scrolled: follows";

    // The user leaves it one pixel short of the end: new lines stay put.
    const double shortOfEnd = maxY() - 1;
    // Setting contentY from code does not end a movement, so the signal is sent by hand to stand
    // for the user's scroll.
    list->setProperty("contentY", shortOfEnd);
    QMetaObject::invokeMethod(list, "movementEnded");
    QMetaObject::invokeMethod(page, "show", Q_ARG(QVariant, 50));
    settle(400);
    // With 50 lines the end has moved to 800, while the list stays at 599.
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), shortOfEnd);

    // Back at the very end: equal data does not move it, new data does.
    list->setProperty("contentY", maxY());
    QMetaObject::invokeMethod(list, "movementEnded");
    // Moves the list away without a movementEnded, so it still counts as left at the end. From 0 a
    // jump to the end is plain to see, which tells equal data apart from new data.
    list->setProperty("contentY", 0);
    QMetaObject::invokeMethod(page, "show", Q_ARG(QVariant, 50));
    settle(400);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 0) << "equal data";
    QMetaObject::invokeMethod(page, "show", Q_ARG(QVariant, 51));
    settle(400);
    // The 51st line makes the list follow: 51 * 20 - 200 = 820.
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), maxY());
    grab(QStringLiteral("log-list-at-end"));
    globalState().listScrollCache.clear();
}

// Shared by the test of the default look and the one of the shipped skin, so their pictures can be
// compared. Being a raw string, it passes the character escapes of the flag on to the QML engine,
// which decodes them.
const QByteArray kSmallViews = R"(
Rectangle {
    color: Theme.bgTop
    Flow {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        CommonCard { objectName: "card-plain"; width: 180; height: 64; radius: 12
            Text { x: 12; y: 12; text: "Plain card"; color: Theme.textPrimary } }
        CommonCard { objectName: "card-selected"; width: 180; height: 64; radius: 12; isSelected: true
            Text { x: 12; y: 12; text: "Selected"; color: Theme.textPrimary }
            SelectIcon { x: 144; y: 20 } }
        CommonCard { objectName: "card-filled"; width: 180; height: 64; radius: 18; filled: true; enterAnimated: true
            Text { x: 12; y: 12; text: "Filled"; color: Theme.textPrimary } }
        CommonCard { objectName: "card-disabled"; width: 180; height: 64; radius: 8; pressable: false
            Text { x: 12; y: 12; text: "No action"; color: Theme.textPrimary } }
        CommonChip { label: "Action chip" }
        CommonChip { label: "Delete chip"; type: "delete" }
        CommonExpandIcon { objectName: "expand-open"; expand: true }
        CommonExpandIcon { expand: false }
        CommonTargetIcon { width: 32; height: 32; src: "" }
        EmojiText { plainText: "\uD83C\uDDED\uD83C\uDDF0 Hong Kong 01"; font.pixelSize: 14 }
        TooltipText { objectName: "tooltip-cut"; width: 60; text: "A very long node name indeed" }
        TooltipText { objectName: "tooltip-fits"; width: 300; text: "Short" }
        SettingTextCard { label: "Setting text card"; isSelected: true }
        LinearProgress { width: 200 }
        CommonCheckBox { value: true }
        CommonCheckBox { value: false }
        CommonDialog {
            title: "Dialog"
            viewWidth: 300
            viewHeight: 400
            Text { text: "The content of a dialog."; color: Theme.textPrimary }
            actions: [ Button { text: "OK"; filled: false } ]
        }
    }
}
)";

TEST_F(WidgetGallery, CardsChipsIconsAndTextsDrawInBothThemes)
{
    ASSERT_TRUE(load(kSmallViews, QSize(420, 900)));
    // Gives the card with enterAnimated time to come in before the picture is taken.
    settle(400);
    EXPECT_DOUBLE_EQ(find("expand-open")->rotation(), 180) << "created expanded: turned at once";
    // The first text is far longer than its 60 pixels and is cut; "Short" has 300 and is not.
    EXPECT_TRUE(find("tooltip-cut")->property("cut").toBool());
    EXPECT_FALSE(find("tooltip-fits")->property("cut").toBool());
    EXPECT_FALSE(find("card-disabled")->isEnabled());
    grab(QStringLiteral("small-views-light"));
    Theme::instance()->setDark(true);
    settle(50);
    grab(QStringLiteral("small-views-dark"));
}

TEST_F(WidgetGallery, InputDialogsDrawInTheOverlayAndEnterSubmits)
{
    // The dialogs are drawn by the overlay host, so a page that is otherwise empty is enough.
    ASSERT_TRUE(load("OverlayHost { Rectangle { anchors.fill: parent; color: Theme.bgTop } }"));
    // The last argument judges the text: a message refuses it, an empty optional accepts it.
    auto asked = showInputDialog("Mixed port", "1080", QStringLiteral("7890"), [](const QString& t) {
        return t.isEmpty() ? std::optional<QString>(QStringLiteral("Required")) : std::nullopt;
    });
    settle(300);
    ASSERT_TRUE(find("input-dialog-reset"));
    EXPECT_TRUE(find("input-dialog-reset")->isVisible());
    grab(QStringLiteral("input-dialog"));
    // The field has the focus as soon as the dialog is open, with the cursor after its text, so a
    // typed 0 turns 1080 into 10800.
    typeText(QStringLiteral("0"));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(await(std::move(asked)), std::optional<QString>(QStringLiteral("10800")));

    auto added = showAddDialog("Add", "Domain", QString(), {});
    settle(300);
    // Confirming an empty field shows an error and keeps the dialog open, which is why it has to
    // be dismissed below. The dismissal answers the caller with an empty optional.
    tap(find("add-dialog-confirm"));
    EXPECT_TRUE(find("outlined-field-error")->isVisible());
    grab(QStringLiteral("add-dialog-empty"));
    DialogService::instance()->dismiss();
    EXPECT_EQ(await(std::move(added)), std::nullopt);

    Theme::instance()->setDark(true);
    auto chosen = showOptionsIndexDialog("Type", { "DOMAIN", "DOMAIN-SUFFIX", "KEYWORD" }, 1);
    settle(300);
    grab(QStringLiteral("options-dialog-dark"));
    // Options count from 0: option-2 is KEYWORD, while the dialog opened with index 1 chosen.
    tap(find("option-2"));
    EXPECT_EQ(await(std::move(chosen)), std::optional<int>(2));
}

// Counts the questions and the pops separately, so a refused pop can be told from a key press that
// did not arrive. The text's width is its own natural width, the limit at which it still fits.
const QByteArray kPopScope = R"(
Item {
    id: page
    property bool allow: false
    property int asked: 0
    property int pops: 0
    CommonPopScope {
        popCheck: function() { ++page.asked; return page.allow }
        onPop: ++page.pops
    }
    TooltipText { objectName: "exact"; text: "Exactly fits"; font.pixelSize: 14
                  width: TextTools.naturalWidth(text, font) }
}
)";

TEST_F(WidgetGallery, APopGuardAsksFirstAndATextThatFitsExactlyHasNoTooltip)
{
    QQuickItem* page = load(kPopScope);
    ASSERT_TRUE(page);
    pressKey(Qt::Key_Escape);
    EXPECT_EQ(page->property("asked").toInt(), 1);
    EXPECT_EQ(page->property("pops").toInt(), 0) << "the callback said no";
    page->setProperty("allow", true);
    pressKey(Qt::Key_Escape);
    // The guard is asked again on each Esc, so the changed answer takes effect at the next press.
    EXPECT_EQ(page->property("pops").toInt(), 1);
    // Equal widths do not count as cut; a comparison that did not allow for equality would give a
    // tooltip to a text shown in full.
    EXPECT_FALSE(find("exact")->property("cut").toBool());
}

TEST_F(WidgetGallery, FocusableControlsTakeTheKeyboardInOrderAndShowIt)
{
    // The first control has a TapHandler besides onActivated, and both add to the same counter.
    // The second has just onActivated, so its count shows what the keyboard alone does.
    QQuickItem* page = load(R"(
Rectangle {
    color: Theme.bgTop
    property int connects: 0
    property int picks: 0
    Column {
        x: 24; y: 24; spacing: 16
        TVFocusable {
            objectName: "connect"
            radius: 28
            onActivated: connects++
            Rectangle { width: 220; height: 56; radius: 28; color: Theme.primary
                Text { anchors.centerIn: parent; text: "连接"; color: Theme.onPrimary }
                TapHandler { onTapped: connects++ } }
        }
        TVFocusable {
            objectName: "node"
            onActivated: picks++
            Rectangle { width: 320; height: 48; radius: 12; color: Theme.surface
                Text { x: 12; anchors.verticalCenter: parent.verticalCenter
                       text: "🇯🇵 Tokyo 01 · a rather long node name"; color: Theme.textPrimary } }
        }
    }
}
)");
    ASSERT_TRUE(page);
    QQuickItem* connect = find("connect");
    QQuickItem* node = find("node");
    // Each control has its own focus-ring, so a search of the whole view by name could not tell
    // whose ring it found. Only direct children are looked at. The cast gives both returns the
    // same type, which a lambda with a deduced return type requires.
    const auto ringOf = [](QQuickItem* item) {
        for (QQuickItem* child : item->childItems())
            if (child->objectName() == QLatin1String("focus-ring"))
                return child;
        return static_cast<QQuickItem*>(nullptr);
    };

    // A tap runs the control but takes no focus and shows no ring.
    tap(connect);
    // A count of 1 also shows that the tap was not taken twice, by the TapHandler and by
    // onActivated.
    EXPECT_EQ(page->property("connects").toInt(), 1);
    EXPECT_FALSE(connect->hasActiveFocus());
    EXPECT_FALSE(ringOf(connect)->isVisible());

    // Nothing had the focus after the tap, so the first Tab goes to the first control.
    pressKey(Qt::Key_Tab);
    EXPECT_TRUE(connect->hasActiveFocus());
    EXPECT_TRUE(ringOf(connect)->isVisible());
    pressKey(Qt::Key_Return);
    EXPECT_EQ(page->property("connects").toInt(), 2);
    grab(QStringLiteral("focusable-connect"));

    pressKey(Qt::Key_Tab);
    EXPECT_TRUE(node->hasActiveFocus());
    // The ring moves with the focus, so at most one of the two controls shows it.
    EXPECT_FALSE(ringOf(connect)->isVisible());
    EXPECT_TRUE(ringOf(node)->isVisible());
    // Space activates a control as Return does.
    pressKey(Qt::Key_Space);
    EXPECT_EQ(page->property("picks").toInt(), 1);
    pressKey(Qt::Key_Backtab);
    EXPECT_TRUE(connect->hasActiveFocus());
    Theme::instance()->setDark(true);
    settle(30);
    grab(QStringLiteral("focusable-connect-dark"));
}

// The shipped skin draws the same widgets through its kit and palette.
const QByteArray kIosSettingsPage = R"(
OverlayHost {
    CommonScaffold {
        objectName: "ios-scaffold"
        anchors.fill: parent
        title: "网络设置 · Network settings with a long title"
        SettingsList {
            objectName: "ios-list"
            anchors.fill: parent
            SettingsSection { width: parent.width; ownCard: false; title: "System"
                ListItem { objectName: "ios-switch"; width: parent.width; rowKind: "switch"; checked: true
                           title: "System proxy"; subtitle: "Attach HTTP proxy to VpnService" }
                ListItem { width: parent.width; rowKind: "input"; title: "代理端口"; subtitle: "7890" }
                ListItem { width: parent.width; rowKind: "options"; title: "Stack mode"
                           options: ["gvisor", "system", "mixed"]; optionIndex: 2 } }
            SettingsSection { width: parent.width; ownCard: false; title: "Empty" }
            SettingsSection { width: parent.width; ownCard: false; title: "高级"
                ListItem { width: parent.width; rowKind: "open"; title: "Bypass domain"
                           subtitle: "Only takes effect when the system proxy is enabled" } }
        }
    }
}
)";

TEST_F(WidgetGallery, TheGalleryDrawsUnderTheShippedSkinInBothThemes)
{
    // Both themes go through the same steps. The skin and brightness are set before each load, and
    // the suffix keeps the pictures apart from each other and from those of the default look.
    for (const bool dark : { false, true }) {
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        const QString suffix = dark ? QStringLiteral("-ios-dark") : QStringLiteral("-ios-light");

        ASSERT_TRUE(load(kSmallViews, QSize(420, 900)));
        settle(400);
        grab(QStringLiteral("small-views") + suffix);

        QQuickItem* page = load(kIosSettingsPage);
        ASSERT_TRUE(page);
        settle(150);
        QQuickItem* list = find("ios-list");
        ASSERT_TRUE(list);
        // The kit draws every section's card; the list draws none of its own.
        EXPECT_EQ(quick::countItems(list, QStringLiteral("section-card"), quick::Visibility::visibleOnly), 0);
        // The page has three sections, and the one titled "Empty" has no rows, which leaves two
        // groups.
        EXPECT_EQ(quick::countItems(list, QStringLiteral("section-kit-group"), quick::Visibility::visibleOnly), 2)
            << "the empty section takes no space";
        // The row's own tile is hidden under this skin.
        EXPECT_FALSE(find("list-item-tile")->isVisible());
        CommonScaffoldState* state = stateOf(find("ios-scaffold"));
        ASSERT_TRUE(state);
        // Adds a chip so that the picture shows the keyword bar below the long title.
        state->addKeyword(QStringLiteral("google.com"));
        settle(50);
        grab(QStringLiteral("settings-page") + suffix);

        auto asked = showInputDialog("Mixed port", "1080", QStringLiteral("7890"), {});
        settle(300);
        grab(QStringLiteral("input-dialog") + suffix);
        // Closes the dialog before the next page is loaded and lets the pending request finish,
        // with an empty answer.
        DialogService::instance()->dismiss();
        EXPECT_EQ(await(std::move(asked)), std::nullopt);

        // No overlay host is needed here, as this page is only drawn and opens no dialog.
        ASSERT_TRUE(load("Rectangle { color: Theme.bgTop\n"
                         "  ListInputPage { anchors.fill: parent\n"
                         "    model: ListInputModel { title: 'Bypass domains'\n"
                         "      items: ['localhost', '*.lan', '一个很长的域名.example.com.cn', "
                         "'192.168.0.0/16'] } } }"));
        settle(100);
        grab(QStringLiteral("list-input") + suffix);
        // Destroys the page before the next pass switches the theme, and the wait lets deferred
        // work finish first.
        root.reset();
        settle(30);
    }
}

} // namespace
