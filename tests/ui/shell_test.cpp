/*
 * Drives the router, the toasts and the dialogs through the whole shell scene and checks what ends
 * up on screen. Each test starts the router first and lets the event loop run before it looks, as
 * pages, cards and dialogs appear only then. Toasts and dialogs go through shared instances, not
 * through the fixture. Showing a message gives back a pending task: the test lets the dialog open,
 * closes it in some way and then awaits the task, which holds the closing value, or nullopt when
 * the dialog went away without an answer.
 */
#include "common/async/detached_task.h"
#include "l10n/app_localizations.h"
#include "support/async_test.h"
#include "support/quick_harness.h"
#include "ui/dialog_service.h"
#include "ui/markup_fixture.h"
#include "ui/route_table.h"
#include "ui/shell_fixture.h"
#include "ui/theme.h"
#include "ui/toast_host.h"
#include "ui/zuvi_toast.h"

using namespace kestivo;

namespace {
class Shell : public test::ShellFixture { };
} // namespace

// Nothing here navigates away from the login page by hand: the change of the signed-in state alone
// moves the route to the home page.
TEST_F(Shell, StartsAtLoginShowsHomeWithTheClassicBarAndFollowsTabTaps)
{
    router.start();
    settle();
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
    EXPECT_EQ(find("shell-nav"), nullptr);
    grab(QStringLiteral("shell-login"));

    router.setSignedIn(true);
    settle();
    EXPECT_EQ(router.location(), QStringLiteral("/"));
    grab(QStringLiteral("shell-home-light"));
    auto* plans = find("nav-tab-1");
    ASSERT_NE(plans, nullptr);
    // The tab with index 3 leads to the logs and is missing until setLogSettings turns it on
    // further down.
    EXPECT_EQ(find("nav-tab-3"), nullptr);
    EXPECT_NE(find("shell-branch-0"), nullptr);
    EXPECT_EQ(find("shell-branch-1"), nullptr) << "a tab not opened yet has no stack";

    tap(plans);
    EXPECT_EQ(router.location(), QStringLiteral("/plans"));
    EXPECT_EQ(router.currentBranch(), 1);
    QQuickItem* plansStack = find("shell-branch-1");
    ASSERT_NE(plansStack, nullptr);
    EXPECT_TRUE(plansStack->isVisible());
    EXPECT_NE(plansStack->property("currentItem").value<QQuickItem*>(), nullptr) << "its first page is in";
    tap(find("nav-tab-2"));
    EXPECT_EQ(router.location(), QStringLiteral("/mine"));
    settle();
    Theme::instance()->setDark(true);
    settle();
    grab(QStringLiteral("shell-mine-dark"));

    router.setLogSettings(true, true);
    settle();
    ASSERT_NE(find("nav-tab-3"), nullptr);
    tap(find("nav-tab-3"));
    EXPECT_EQ(router.location(), QStringLiteral("/logs"));
    router.pushLocation(QStringLiteral("/subscription"));
    // The 700 ms outlast the page transition, so the pop starts from a page at rest.
    settle(700);
    router.pop();
    settle(700);
    EXPECT_EQ(router.location(), QStringLiteral("/logs"));

    // A new session's shell makes its tabs' stacks afresh.
    router.setSignedIn(false);
    // Nothing settles between signing out and in, so the shell has to start afresh even when both
    // changes come in one go. Branch 1, opened above, is the proof: it must be gone again.
    router.setSignedIn(true);
    settle();
    EXPECT_NE(find("shell-branch-0"), nullptr);
    EXPECT_EQ(find("shell-branch-1"), nullptr);
}

// Every route's page, before its own page exists, shows the route's title
// in the interface language (never the route's name), and a page opened
// above another has a back button to it; the tab roots are left by the bar.
TEST_F(Shell, EveryRoutesPageHasItsTitleAndAPushedOneAWayBack)
{
    router.start();
    router.setSignedIn(true);
    router.setLogSettings(true, true);
    settle();
    // Walks the item tree with a stack of its own. A hidden item is dropped together with its
    // children, so the titles of covered pages and of other tabs do not count.
    const auto shownTitles = [this] {
        QStringList titles;
        std::vector<QQuickItem*> todo { root.get() };
        while (!todo.empty()) {
            QQuickItem* item = todo.back();
            todo.pop_back();
            if (!item->isVisible())
                continue;
            if (item->objectName() == QLatin1String("route-placeholder-title"))
                titles.append(item->property("text").toString());
            for (QQuickItem* child : item->childItems())
                todo.push_back(child);
        }
        return titles;
    };
    for (const RouteDef& route : routes()) {
        if (route.name == QLatin1String("login"))
            continue; // signed in, it leads home
        SCOPED_TRACE(route.path.toStdString());
        const QString key = routeTitleKey(route.name);
        ASSERT_FALSE(key.isEmpty());
        const QString title = appLocalizations().text(key);
        EXPECT_NE(title, key) << "the catalogue has the title";
        EXPECT_NE(title, route.name);

        // Each route starts from home, so a pushed page has one beneath it and the previous
        // route's page is out of the way.
        router.go(QStringLiteral("/"));
        settle(700);
        // A route with a branch and no parent path is the first page of a tab: it is switched to
        // with go and must show no back button. The others are pushed, with a planId for the pages
        // that need one.
        const bool tabRoot = route.branch && route.parentPath.isEmpty();
        if (tabRoot)
            router.go(route.path);
        else
            detachTask(router.push(route.path, QVariantMap { { QStringLiteral("planId"), 1 } }));
        settle(700);
        ASSERT_EQ(router.location(), route.path);
        // The list must hold exactly this one title, so the test also fails when the page beneath
        // is still visible.
        EXPECT_EQ(shownTitles(), QStringList { title });
        // Only visible items are searched, since a back button on a covered page must not count.
        QQuickItem* back = test::quick::findItem(root.get(), QStringLiteral("route-placeholder-back"),
                                                 test::quick::Visibility::visibleOnly);
        if (tabRoot) {
            EXPECT_EQ(back, nullptr);
            continue;
        }
        ASSERT_NE(back, nullptr) << "a pushed page has a way back";
        tap(back);
        settle(700);
        // The page was pushed over home, yet back leads to the route's parent path where it has
        // one, and to home only where it has none.
        EXPECT_EQ(router.location(), route.parentPath.isEmpty() ? QStringLiteral("/") : route.parentPath);
    }
}

// The test closes no toast itself: the last check gives the host up to ten seconds to report that
// nothing is showing.
TEST_F(Shell, ToastShowsOnTopAndLeavesByItself)
{
    router.start();
    router.setSignedIn(true);
    settle();
    EXPECT_EQ(find("toast-card"), nullptr) << "the cards are made with the first toast";
    ZuviToast::success(QStringLiteral("Profile updated"));
    settle();
    ASSERT_TRUE(ToastHost::instance()->showing());
    auto* card = find("toast-card");
    ASSERT_NE(card, nullptr);
    EXPECT_GT(card->width(), 0);
    grab(QStringLiteral("toast-light"));
    Theme::instance()->setDark(true);
    ZuviToast::error(QStringLiteral("Could not reach the panel"));
    settle();
    grab(QStringLiteral("toast-dark"));
    // Its time elapses on the real timer.
    EXPECT_TRUE(test::waitUntil([] { return !ToastHost::instance()->showing(); }, std::chrono::seconds(10)));
}

// Goes through four ends of a dialog: closed with a value, dismissed by a tap outside, its host
// destroyed, and shown while no host is attached. Only the first gives a bool, the other three
// give nullopt.
TEST_F(Shell, MessageDialogAnswersAndEveryCloseCompletes)
{
    router.start();
    settle();
    auto* dialogs = DialogService::instance();
    auto answer = dialogs->showMessage(QStringLiteral("Delete"), QStringLiteral("Delete this profile?"));
    settle(200);
    ASSERT_TRUE(dialogs->open());
    auto* model = qobject_cast<MessageDialogModel*>(dialogs->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->cancelText(), QStringLiteral("Cancel"));
    grab(QStringLiteral("message-dialog-light"));
    auto* content = find("dialog-content");
    ASSERT_NE(content, nullptr);
    dialogs->close(true);
    // The answer comes before the fade is over, so the two checks that follow must run right after
    // the await. A settle in between would let the content unload and the barrier hide.
    EXPECT_EQ(test::await(std::move(answer)), std::optional<bool>(true));
    // The closed dialog fades out, reading its model, then goes.
    EXPECT_NE(content->property("item").value<QQuickItem*>(), nullptr);
    EXPECT_TRUE(find("dialog-barrier")->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return content->property("item").value<QQuickItem*>() == nullptr; }));
    EXPECT_FALSE(find("dialog-barrier")->isVisible());

    // With cancelable false the dialog has no cancel text, but a tap outside still dismisses it.
    // Keeping it open takes the dismissible option, tested further down.
    auto dismissed = dialogs->showMessage(QStringLiteral("Note"), QStringLiteral("Saved"), {}, /*cancelable=*/false);
    settle(200);
    EXPECT_TRUE(qobject_cast<MessageDialogModel*>(dialogs->model())->cancelText().isEmpty());
    tapOutside();
    EXPECT_EQ(test::await(std::move(dismissed)), std::nullopt);

    // The host going away completes what is still open.
    auto orphan = dialogs->showMessage(QStringLiteral("Note"), QStringLiteral("Saved"));
    settle(100);
    // Destroys the overlay host while a dialog is open. The reset in TearDown then finds an empty
    // pointer and does nothing.
    root.reset();
    EXPECT_EQ(test::await(std::move(orphan)), std::nullopt);
    EXPECT_FALSE(dialogs->attached());
    // With no host attached the task still has to complete, or a caller awaiting it would hang.
    auto early = dialogs->showCommonDialog(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Ui/MessageDialog.qml")), nullptr);
    EXPECT_EQ(test::await(std::move(early)), std::nullopt);
}

// Blocking the tap outside is separate from the cancel button: cancelable stays true here while
// dismissible is false.
TEST_F(Shell, AMessageThatIsNotDismissibleAnswersOnlyThroughItsButtons)
{
    router.start();
    settle();
    auto* dialogs = DialogService::instance();
    auto answer = dialogs->showMessage(QStringLiteral("Update"), QStringLiteral("This version is no longer served."),
                                       std::nullopt, /*cancelable=*/true, { .dismissible = false });
    settle(200);
    ASSERT_TRUE(dialogs->open());
    EXPECT_FALSE(dialogs->dismissible());
    EXPECT_FALSE(dialogs->overHome());
    tapOutside();
    settle(100);
    ASSERT_TRUE(dialogs->open());
    // The false is a real answer given by the close, unlike the nullopt of a dismissal, so callers
    // can tell the two apart.
    dialogs->close(false);
    EXPECT_EQ(test::await(std::move(answer)), std::optional<bool>(false));
}

// The edge shadow tells the two transitions apart: it shows while a page slides in and stays
// hidden during a fade. The fixture's window is 420 wide and so starts out narrow; 800 makes it
// wide.
TEST_F(Shell, NarrowWindowsSlideWithAnEdgeShadowAndWideOnesFade)
{
    router.start();
    router.setSignedIn(true);
    settle();
    auto* shadow = find("page-edge-shadow");
    ASSERT_NE(shadow, nullptr);
    router.pushLocation(QStringLiteral("/subscription"));
    // Waits for the shadow instead of checking at once, as the slide gets going only when the
    // event loop runs.
    EXPECT_TRUE(test::waitUntil([&] { return shadow->isVisible(); }));
    // The shadow's right edge is the left edge of the page coming in.
    EXPECT_GT(shadow->x() + shadow->width(), 0);
    settle(700);
    EXPECT_FALSE(shadow->isVisible());
    router.pop();
    settle(700);

    // The layout follows the window's width, not the page area's.
    window->resize(800, 760);
    // The root does not follow the window by itself, so its size is set by hand, as in SetUp.
    root->setSize(window->size());
    settle(100);
    router.pushLocation(QStringLiteral("/subscription"));
    // Looks early on purpose: after 700 ms a slide has hidden its shadow too, as seen above, and
    // the check would tell nothing.
    settle(120);
    EXPECT_FALSE(shadow->isVisible());
    settle(700);
}

TEST_F(Shell, ToastsAndMessagesShowPanelTextsAsWritten)
{
    router.start();
    settle();
    const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:9/t.png\"><b>Plan</b> expired");
    // The toast and the dialog are up together with the same text, so one search from the root
    // covers both.
    ZuviToast::error(markup);
    auto answer = DialogService::instance()->showMessage(QStringLiteral("Notice"), markup);
    settle(200);
    ASSERT_NE(find("toast-card"), nullptr);
    ASSERT_TRUE(DialogService::instance()->open());
    const auto readers = test::markupReaders(*root, markup);
    EXPECT_TRUE(readers.isEmpty()) << readers.join(u'\n').toStdString();
    DialogService::instance()->close(true);
    EXPECT_EQ(test::await(std::move(answer)), std::optional<bool>(true));
}

// A confirm pressed twice before the dialog goes (a double click, Enter and
// a click in one frame) answers its own dialog once and leaves the one
// beneath it open.
TEST_F(Shell, ASecondCloseFromAClosedDialogLeavesTheOneBeneath)
{
    router.start();
    settle();
    auto* dialogs = DialogService::instance();
    auto beneath = dialogs->showMessage(QStringLiteral("Leave"), QStringLiteral("Discard changes?"));
    settle(100);
    // The model is what identifies a dialog to closeFor, so both are kept to name the dialog each
    // close is meant for.
    auto* beneathModel = dialogs->model();
    auto top = dialogs->showMessage(QStringLiteral("Delete"), QStringLiteral("Delete this rule?"));
    settle(100);
    auto* topModel = dialogs->model();
    ASSERT_NE(topModel, beneathModel);

    EXPECT_TRUE(dialogs->closeFor(topModel, true));
    // By now the dialog beneath is the open one and its model is a different one, so the repeated
    // close returns false and changes nothing.
    EXPECT_FALSE(dialogs->closeFor(topModel, true));
    EXPECT_EQ(test::await(std::move(top)), std::optional<bool>(true));
    ASSERT_TRUE(dialogs->open());
    EXPECT_EQ(dialogs->model(), beneathModel);

    // The one beneath answers its own close; a stale one finds nothing.
    EXPECT_TRUE(dialogs->closeFor(beneathModel, false));
    EXPECT_EQ(test::await(std::move(beneath)), std::optional<bool>(false));
    EXPECT_FALSE(dialogs->closeFor(beneathModel, true));
    // A null model must be refused as well, even with no dialog open.
    EXPECT_FALSE(dialogs->closeFor(nullptr, true));
    EXPECT_FALSE(dialogs->open());
}
