/*
 * Drives the state behind an app frame directly, with no view: search and edit mode, title,
 * actions, keywords and the loading flag are set through its methods and read back through its
 * getters. The tests of search, edit mode and title changes start from a page that registers
 * handlers and records what they hear, which separates a change of state from a call to the page.
 * That page sets its title before anything else, because a new title drops what the page before it
 * installed. The loading test also needs the dialog service attached, since a failed run ends in a
 * dialog.
 */
#include "widgets/common_scaffold_state.h"

#include "l10n/localization.h"
#include "support/async_test.h"
#include "ui/dialog_service.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestivo;
using Leading = CommonScaffoldState::LeadingKind;

namespace {

/// A frame with a page that installed search and counts what it heard.
struct SearchPage {
    CommonScaffoldState state;
    QStringList searches;
    int exits = 0;

    // The handlers capture `this`, so a SearchPage has to stay where it was built: a copy's
    // handlers would go on reporting into the first object.
    SearchPage()
    {
        state.setTitle(QStringLiteral("Rules"));
        state.updateSearchState([this](const std::optional<AppBarSearchState>&) {
            AppBarSearchState s;
            s.onSearch = Identity<const std::function<void(const QString&)>>::make(
                [this](const QString& text) { searches.append(text); });
            return std::optional(s);
        });
    }
    // Stands for a page whose selection changed: 3 turns edit mode on with a count of 3, while 0
    // turns it off again although onExit stays set.
    void select(int count)
    {
        AppBarEditState edit;
        edit.editCount = count;
        edit.isEdit = count > 0;
        edit.onExit = Identity<const std::function<void()>>::make([this] { ++exits; });
        state.setViewEditState(edit);
    }
};

TEST(CommonScaffoldState, SearchModeEntersClearsAndLeaves)
{
    SearchPage page;
    // A registered handler makes search available without starting it, so the leading button is
    // still the view's own.
    EXPECT_TRUE(page.state.hasSearch());
    EXPECT_FALSE(page.state.searching());
    EXPECT_EQ(page.state.leadingKind(), Leading::View);

    page.state.enterSearch();
    EXPECT_TRUE(page.state.searching());
    EXPECT_EQ(page.state.leadingKind(), Leading::LeaveSearch);
    EXPECT_TRUE(page.state.blocksBack());

    page.state.setSearchText(QStringLiteral("goo"));
    page.state.setSearchText(QStringLiteral("google"));
    EXPECT_EQ(page.searches, (QStringList { "goo", "google" }));

    // Close with text: cleared, still searching; again: leaves without a call.
    page.state.clearSearch();
    EXPECT_TRUE(page.state.searching());
    EXPECT_EQ(page.searches.last(), QString());
    // The count is taken after the first clear, because that clear already sent an empty text. A
    // second empty text would look the same through last(), so the size alone shows that leaving
    // made no call.
    const auto heard = page.searches.size();
    page.state.clearSearch();
    EXPECT_FALSE(page.state.searching());
    EXPECT_EQ(page.searches.size(), heard);

    // The back arrow empties the text, tells the page, then leaves.
    page.state.enterSearch();
    // The text has to be non-empty here: the last search heard is then "x", and finding an empty
    // one afterwards proves that leaving told the page.
    page.state.setSearchText(QStringLiteral("x"));
    page.state.leaveSearch();
    EXPECT_FALSE(page.state.searching());
    EXPECT_TRUE(page.state.searchText().isEmpty());
    EXPECT_EQ(page.searches.last(), QString());
    EXPECT_TRUE(page.state.requestBack());
}

TEST(CommonScaffoldState, BackInEditModeClearsSearchThenExitsAndStays)
{
    SearchPage page;
    page.select(3);
    EXPECT_EQ(page.state.leadingKind(), Leading::CloseEdit);
    EXPECT_EQ(page.state.shownTitle(), QStringLiteral("3 items have been selected"));

    // False means the back request was used up inside the frame. Even with search never entered,
    // the handler hears an empty text before onExit runs. onExit merely counts here, so the state
    // is still in edit mode for the steps below.
    EXPECT_FALSE(page.state.requestBack());
    EXPECT_EQ(page.searches, QStringList { QString() });
    EXPECT_EQ(page.exits, 1);

    // Search and edit at once: the search field with edit's close button.
    page.state.enterSearch();
    EXPECT_TRUE(page.state.searching());
    EXPECT_EQ(page.state.leadingKind(), Leading::CloseEdit);

    // The page cleared its selection: back goes ahead once search is left.
    page.select(0);
    // One back request undoes one layer: with the selection gone, the first leaves search and is
    // refused, and the second finds nothing left to close.
    EXPECT_FALSE(page.state.requestBack());
    EXPECT_FALSE(page.state.searching());
    EXPECT_TRUE(page.state.requestBack());
}

TEST(CommonScaffoldState, ActionsFallBackToTheViewsAndATitleChangeResetsThePage)
{
    SearchPage page;
    page.state.setViewActions({ QStringLiteral("qrc:/view/Add.qml") });
    EXPECT_EQ(page.state.shownActions(), QStringList { "qrc:/view/Add.qml" });
    page.state.setActions({ QStringLiteral("qrc:/page/Sort.qml") });
    // The page's own actions replace the view's and are not added to them. Search hides both, and
    // an empty page list lets the view's actions through again.
    EXPECT_EQ(page.state.shownActions(), QStringList { "qrc:/page/Sort.qml" });
    page.state.enterSearch();
    EXPECT_TRUE(page.state.shownActions().isEmpty());
    page.state.leaveSearch();
    page.state.setActions({});
    EXPECT_EQ(page.state.shownActions(), QStringList { "qrc:/view/Add.qml" });

    int hooks = 0;
    page.state.setActions({ QStringLiteral("qrc:/page/Sort.qml") });
    page.state.setFloatingActionButton(QStringLiteral("qrc:/page/Fab.qml"));
    page.state.addKeyword(QStringLiteral("dns"));
    page.state.setOnKeywordsUpdate([&](const QStringList&) { ++hooks; });
    page.state.setTitle(QStringLiteral("Logs"));
    EXPECT_FALSE(page.state.hasSearch());
    EXPECT_EQ(page.state.appBarState(), AppBarState {});
    EXPECT_TRUE(page.state.floatingActionButton().isEmpty());
    EXPECT_TRUE(page.state.keywords().isEmpty());
    // The hook was set after the keyword was added, and keywordsShown is the call that normally
    // reaches it, so a count of 0 means the title change removed the hook together with the
    // keywords.
    page.state.keywordsShown();
    EXPECT_EQ(hooks, 0);
}

TEST(CommonScaffoldState, AFixedTitleLeftBehindByALanguageChangeStillMarksTheNextPage)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    SearchPage page;
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    // The title was no translated text and stayed; once the change is over,
    // a new title is another page taking the frame.
    test::spin(std::chrono::milliseconds(10));
    page.state.setTitle(QStringLiteral("Logs"));
    EXPECT_FALSE(page.state.hasSearch());
    // The localization object is shared by the whole process, and other tests compare English
    // texts such as "3 items have been selected".
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

TEST(CommonScaffoldState, KeywordsAreUniqueAndTheHookHearsWhatWasShown)
{
    CommonScaffoldState state;
    QList<QStringList> heard;
    state.setOnKeywordsUpdate([&](const QStringList& k) { heard.append(k); });
    int changes = 0;
    QObject::connect(&state, &CommonScaffoldState::keywordsChanged, [&] { ++changes; });

    state.addKeyword(QStringLiteral("a"));
    state.addKeyword(QStringLiteral("b"));
    state.addKeyword(QStringLiteral("a"));
    EXPECT_EQ(state.keywords(), (QStringList { "a", "b" }));
    // Two signals for three calls: the second "a" changes nothing and stays silent. Removing "a"
    // makes it three, and removing the unknown "zz" adds none.
    EXPECT_EQ(changes, 2);
    state.removeKeyword(QStringLiteral("a"));
    state.removeKeyword(QStringLiteral("zz"));
    EXPECT_EQ(state.keywords(), QStringList { "b" });
    EXPECT_EQ(changes, 3);
    // The hook is not tied to the keyword changes above. It runs when the view reports what it has
    // shown, so it hears the final list once and none of the steps between.
    state.keywordsShown();
    EXPECT_EQ(heard, QList<QStringList> { QStringList { "b" } });
}

TEST(CommonScaffoldState, GenActionsPutsGapsBetweenAndEightAfter)
{
    using S = ActionSlot;
    // The closing gap of 8 is there even with no actions, while the gap argument applies between
    // two actions: "a" and "b" with 6 give a, 6, b, 8.
    EXPECT_EQ(genActions({}), QList<S>({ S { std::nullopt, 8 } }));
    EXPECT_EQ(genActions({ "a" }), QList<S>({ S { "a", 0 }, S { std::nullopt, 8 } }));
    EXPECT_EQ(genActions({ "a", "b" }, 6),
              QList<S>({ S { "a", 0 }, S { std::nullopt, 6 }, S { "b", 0 }, S { std::nullopt, 8 } }));
}

QCoro::Task<int> answer()
{
    co_return 42;
}

QCoro::Task<int> failing()
{
    // The co_return after the throw is never reached, but it makes the function a coroutine. The
    // exception is therefore kept in the task and comes out when the task is awaited, not when the
    // function is called.
    throw std::runtime_error("boom");
    co_return 0;
}

TEST(CommonScaffoldState, LoadingRunShowsTheLineAndTurnsAFailureIntoADialog)
{
    DialogService& dialogs = *DialogService::instance();
    dialogs.attach();
    CommonScaffoldState state;
    QList<bool> seen;
    QObject::connect(&state, &CommonScaffoldState::loadingChanged, [&] { seen.append(state.loading()); });

    std::function<QCoro::Task<int>()> ok = answer;
    EXPECT_EQ(test::await(state.loadingRun<int>(ok)), std::optional(42));
    // The flag goes up and down once for one run, and a run that succeeds opens no dialog.
    EXPECT_EQ(seen, (QList<bool> { true, false }));
    EXPECT_FALSE(dialogs.open());

    std::function<QCoro::Task<int>()> bad = failing;
    // The caller gets an empty optional in place of the exception, and the flag must be down again
    // even though the task threw.
    EXPECT_EQ(test::await(state.loadingRun<int>(bad)), std::nullopt);
    EXPECT_FALSE(state.loading());
    ASSERT_TRUE(dialogs.open());
    auto* model = qobject_cast<MessageDialogModel*>(dialogs.model());
    ASSERT_TRUE(model);
    // "Tip" is the title used when the caller names none; the run below passes "Export" and gets
    // that. The dialogs are closed in between so that the model read next belongs to the second
    // failure.
    EXPECT_EQ(model->title(), QStringLiteral("Tip"));
    EXPECT_FALSE(model->message().isEmpty());
    dialogs.closeAll();

    EXPECT_EQ(test::await(state.loadingRun<int>(bad, QStringLiteral("Export"))), std::nullopt);
    ASSERT_TRUE(dialogs.open());
    EXPECT_EQ(qobject_cast<MessageDialogModel*>(dialogs.model())->title(), QStringLiteral("Export"));
    dialogs.closeAll();
    dialogs.detach();
}

} // namespace
