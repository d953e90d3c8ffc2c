// The update dialog on screen: normal and forced, the progress and error
// dialogs, grabbed light and dark in English and Chinese; "Handle later",
// the ways a forced one cannot be closed, its exit when it has no address,
// one action at a time, and the error dialog's browser way out.

#include "common/localized_text_source.h"
#include "common/storage/key_value_store.h"
#include "common/text_keys.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/dialog_service.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "updates/update_installer.h"
#include "views/updates/update_dialog_model.h"
#include "views/views_state_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// 64 hex digits, the length of a SHA-256 digest; the dialog shows the first twelve.
const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// An available update with all fields filled. The default address uses a scheme the dialog
// refuses, so a test that presses the main button by default ends in the error dialog and starts
// no download.
UpdateCheckState found(bool forced, std::optional<QString> url = QStringLiteral("ftp://files.test/app"))
{
    UpdateCheckState state;
    state.hasUpdate = true;
    state.forceUpdate = forced;
    state.latestVersion = QStringLiteral("2.4.0");
    state.releaseNotes = QStringLiteral("Faster connects on wake.\nA clearer node list.\nFixes for long names "
                                        "that did not fit the row before this release.");
    state.expectedSha256 = kDigest;
    state.updateUrl = url;
    return state;
}

// Shows the real dialogs in a bare overlay, with the outside effects replaced by recordings:
// opened holds the addresses passed to the browser, exits counts requests to quit, and store
// receives what is put off.
class UpdateDialogTest : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        // Opened after the base set-up, which provides the directory the file lies in.
        store = KeyValueStore::open(dir.filePath("update-prefs.json"));
    }
    void TearDown() override
    {
        // Dialogs belong to a process-wide service and not to the test, so they are closed and
        // given time to leave before the base takes the scene down. The language and theme are
        // shared in the same way and are put back last.
        DialogService::instance()->closeAll();
        settle(300);
        ViewsStateFixture::TearDown();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        Theme::instance()->setDark(false);
    }
    // Language, skin and theme are applied before the scene loads. The overlay host is what
    // dialogs appear in, so this must succeed before show is called.
    bool open(bool dark = false, const QString& language = QStringLiteral("en"), QSize size = QSize(420, 760))
    {
        Localization::instance().applyLanguageSetting(language);
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        return load("OverlayHost {\n"
                    "  anchors.fill: parent\n"
                    "  Rectangle { anchors.fill: parent; color: Theme.shellBackground }\n"
                    "}\n",
                    size);
    }
    // Each call builds a new installer but shares the store and the recordings, so a model made
    // directly in a test and the dialog on screen report to the same place. The clock is fixed so
    // the stored time can be compared exactly.
    UpdateDialogDeps deps()
    {
        return UpdateDialogDeps {
            // A client that is not connected: there is nothing to take down.
            .installer = std::make_shared<const UpdateInstaller>(UpdateInstaller::Deps {
                .isConnected = [] { return false; },
                .disconnect = []() -> QCoro::Task<> { co_return; },
                .reconnect = [] {},
                .markResume = [](bool, QString) -> QCoro::Task<> { co_return; },
                .launcher = { .startAfterExit = [](QString) {} },
            }),
            .store = store,
            .openExternal = [this](QString url) -> QCoro::Task<bool> {
                opened << url;
                co_return true;
            },
            .exitApp = [this] { ++exits; },
            .nowMs = [] { return qint64(1'700'000'000'000); },
        };
    }
    // The task finishes when the dialog closes, so a test keeps it in a local while it works with
    // the dialog and awaits it to prove the closing.
    QCoro::Task<> show(UpdateCheckState state) { return showUpdateDialog(std::move(state), deps()); }
    QString suffix(bool dark, const QString& language) const
    {
        return (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + language;
    }
    // An item that is not found gives an empty string, so comparing with a real text also checks
    // that the item exists.
    QString textOf(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }

    std::shared_ptr<KeyValueStore> store;
    QStringList opened;
    int exits = 0;
};

TEST_F(UpdateDialogTest, GrabsLightAndDarkInEnglishAndChinese)
{
    // Four passes, each showing the normal, forced, progress and error dialogs in turn. Each is
    // closed and given time to leave before the next, so that a lookup by name does not find an
    // item of the one before.
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            SCOPED_TRACE(suffix(dark, language).toStdString());
            ASSERT_TRUE(open(dark, language));
            auto normal = show(found(false));
            settle(400);
            ASSERT_NE(find("update-dialog"), nullptr);
            grab(QStringLiteral("update_normal") + suffix(dark, language));
            DialogService::instance()->closeAll();
            settle(300);

            UpdateCheckState forced = found(true);
            // Present but empty notes, as opposed to the absent ones tried in a later test.
            forced.releaseNotes = QString();
            auto shownForced = show(forced);
            settle(400);
            grab(QStringLiteral("update_forced") + suffix(dark, language));
            DialogService::instance()->closeAll();
            settle(300);

            CancelToken token;
            auto* progress = new UpdateProgressModel(token);
            auto shownProgress = DialogService::instance()->showCommonDialog(
                QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/updates/UpdateProgressDialog.qml")), progress);
            // The model is used after it was handed to the dialog, so this has to happen while the
            // dialog is still open. A fraction of 0.42 must read as 42%.
            progress->setProgress(0.42);
            settle(400);
            EXPECT_EQ(textOf("update-progress-text"), localizedText(msg::updDownloading) + QStringLiteral(" 42%"));
            grab(QStringLiteral("update_progress") + suffix(dark, language));
            DialogService::instance()->closeAll();
            settle(300);

            // A package address nothing answers on: the download fails.
            auto failing = show(found(false, QStringLiteral("https://127.0.0.1:1/app.deb")));
            settle(300);
            tap(find("update-now"));
            // The result of the wait is not checked here; if the error dialog never comes, the
            // assertion on its browser button below stops the test.
            waitUntil([&] { return find("update-error") != nullptr; });
            settle(300);
            ASSERT_NE(find("update-open-browser"), nullptr);
            EXPECT_TRUE(textOf("update-error-body").contains(localizedText(msg::updBrowserFallbackHint)));
            grab(QStringLiteral("update_error") + suffix(dark, language));
            DialogService::instance()->closeAll();
            settle(300);
            // Checked in each pass, so a warning is reported with the theme and language it came
            // from.
            EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
        }
    }
}

TEST_F(UpdateDialogTest, ShowsVersionNotesAndTheDigestStart)
{
    ASSERT_TRUE(open());
    auto shown = show(found(false));
    settle(300);
    // The version is shown with a "v" in front, which is why an absent version further down leaves
    // just "v".
    EXPECT_EQ(textOf("update-version"), "v2.4.0");
    EXPECT_EQ(textOf("update-title"), localizedText(msg::xboardNewVersionFound));
    QQuickItem* digest = find("update-digest");
    ASSERT_NE(digest, nullptr);
    EXPECT_TRUE(digest->isVisible());
    DialogService::instance()->closeAll();
    settle(200);

    UpdateCheckState bare = found(true);
    // All optional fields are absent here: the notes fall back to a fixed text and the digest line
    // is hidden. The later button is hidden for another reason, because the update is forced.
    bare.releaseNotes.reset();
    bare.expectedSha256.reset();
    bare.latestVersion.reset();
    auto forced = show(bare);
    settle(300);
    EXPECT_EQ(textOf("update-notes"), localizedText(msg::noReleaseNotes));
    EXPECT_EQ(textOf("update-version"), "v");
    EXPECT_FALSE(find("update-digest")->isVisible());
    EXPECT_FALSE(find("update-later")->isVisible());
    EXPECT_EQ(textOf("update-title"), localizedText(msg::updateCheckMustUpdate));

    // The shortened digest is read from a model built directly: the first 12 of the 64 digits,
    // then an ellipsis.
    UpdateDialogModel model(found(false), deps());
    EXPECT_EQ(model.digestText(), QStringLiteral("SHA-256: 0123456789ab…"));
}

TEST_F(UpdateDialogTest, HandleLaterPutsTheVersionOffAndCloses)
{
    ASSERT_TRUE(open());
    auto shown = show(found(false));
    settle(300);
    tap(find("update-later"));
    // Returns only once the dialog has closed, so reaching the next line is the proof that the
    // button closed it.
    await(std::move(shown));
    // The version and the time are stored as a pair, the time being the fixed one from deps().
    EXPECT_EQ(store->getString(QStringLiteral("update_check_dismissed_version")), QStringLiteral("2.4.0"));
    EXPECT_EQ(store->getInt(QStringLiteral("update_check_dismissed_at")), qint64(1'700'000'000'000));

    // Without a version it only closes; Esc on a normal one records nothing.
    store->remove(QStringLiteral("update_check_dismissed_version"));
    // The key stored by the first half was just removed, so finding it again would mean the
    // unnamed update wrote it. An empty version counts here as having none.
    UpdateCheckState unnamed = found(false);
    unnamed.latestVersion = QString();
    auto second = show(unnamed);
    settle(300);
    tap(find("update-later"));
    await(std::move(second));
    EXPECT_FALSE(store->containsKey(QStringLiteral("update_check_dismissed_version")));
}

TEST_F(UpdateDialogTest, AForcedOneStaysThroughEscTheBarrierAndBack)
{
    ASSERT_TRUE(open());
    // Set once show returns, so it tells whether the dialog has really closed and not merely
    // whether an item can be found.
    bool closed = false;
    // A coroutine lambda's captures live in the lambda, which must outlive
    // the task.
    auto showing = [&]() -> QCoro::Task<> {
        co_await show(found(true));
        closed = true;
    };
    auto shown = showing();
    settle(300);
    pressKey(Qt::Key_Escape);
    // A point in the window's corner, outside the dialog card, so the tap lands on the barrier.
    tapAt(QPointF(5, 5));
    settle(300);
    EXPECT_FALSE(closed);
    EXPECT_NE(find("update-dialog"), nullptr);
    // Closing through the service works even on a forced dialog. The task is then awaited because
    // it still writes to closed, a local of this test.
    DialogService::instance()->closeAll();
    await(std::move(shown));
}

TEST_F(UpdateDialogTest, AForcedUpdateWithoutAnAddressOffersExit)
{
    ASSERT_TRUE(open());
    // A forced update with an empty address leaves nothing to install or open, so the main button
    // becomes the exit button.
    auto shown = show(found(true, QString()));
    settle(300);
    QQuickItem* primary = find("update-now");
    ASSERT_NE(primary, nullptr);
    UpdateDialogModel model(found(true, QString()), deps());
    EXPECT_EQ(model.primaryText(), localizedText(msg::exit));
    tap(primary);
    settle(100);
    EXPECT_EQ(exits, 1);
    // The recorded exit does not end the process, which shows that the button itself leaves the
    // forced dialog standing.
    EXPECT_NE(find("update-dialog"), nullptr);

    // A normal one without an address just closes.
    DialogService::instance()->closeAll();
    settle(200);
    auto normal = show(found(false, QString()));
    settle(300);
    tap(find("update-now"));
    await(std::move(normal));
    // Still 1 from the forced dialog: the normal one closes without asking to quit.
    EXPECT_EQ(exits, 1);
}

TEST_F(UpdateDialogTest, OneActionAtATimeAndAnUnsafeLinkEndsInTheErrorDialog)
{
    ASSERT_TRUE(open());
    auto shown = show(found(false, QStringLiteral("ftp://files.test/app")));
    settle(300);
    tap(find("update-now"));
    // The action is not over when the error appears; it lasts until the error dialog is answered,
    // and that is the window in which the second press is tried.
    waitUntil([&] { return find("update-error") != nullptr; });
    // While the action runs a second press, of this or another update
    // dialog, does nothing.
    UpdateDialogModel other(found(false, QStringLiteral("https://www.example/other")), deps());
    await(other.runPrimary());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(textOf("update-error-body").contains(localizedText(msg::updUrlUnsafe)));
    EXPECT_TRUE(UpdateDialogModel::actionRunning());
    tap(find("update-open-browser"));
    settle(300);
    EXPECT_TRUE(opened.isEmpty()); // the unsafe link is not opened either
    // Answering the error dialog ends the action, while the update dialog stays behind it, ready
    // for another try.
    EXPECT_FALSE(UpdateDialogModel::actionRunning());
    EXPECT_NE(find("update-dialog"), nullptr);

    // A release page opens in the browser and closes the dialog.
    DialogService::instance()->closeAll();
    settle(200);
    // This address names a page and not a package like the .deb used earlier, so the main button
    // opens the browser instead of downloading.
    auto page = show(found(false, QStringLiteral("https://www.example/release")));
    settle(300);
    tap(find("update-now"));
    await(std::move(page));
    // Exactly one entry: neither the refused link nor the second press left one behind.
    EXPECT_EQ(opened, QStringList { "https://www.example/release" });
}

TEST_F(UpdateDialogTest, AtTheSmallestWindowEveryButtonStaysInside)
{
    // The window's least height below its title bar; the notes run long.
    UpdateCheckState normal = found(false, QStringLiteral("https://www.example/release"));
    normal.releaseNotes = QStringLiteral("A line of notes that wraps once in a narrow dialog.\n").repeated(20);
    UpdateCheckState forced = normal;
    forced.forceUpdate = true;
    // Both forms are tried because they show different buttons; the long notes must give way so
    // that the buttons are not pushed out of the card.
    for (const UpdateCheckState& state : { normal, forced }) {
        SCOPED_TRACE(state.forceUpdate ? "forced" : "normal");
        ASSERT_TRUE(open(false, QStringLiteral("zh_CN"), QSize(380, 360)));
        auto shown = show(state);
        settle(400);
        QQuickItem* card = find("update-dialog");
        ASSERT_NE(card, nullptr);
        // The card and the items are mapped to scene coordinates, as rectangles in each item's own
        // coordinates could not be compared.
        const QRectF inside = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        for (const char* name : { "update-now", "update-later", "update-digest", "update-version" }) {
            QQuickItem* item = find(name);
            ASSERT_NE(item, nullptr) << name;
            // The later button is hidden in the forced form, and a hidden item's position does not
            // matter.
            if (!item->isVisible())
                continue;
            const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            EXPECT_TRUE(inside.contains(at)) << name << " at " << at.top() << ".." << at.bottom() << " in "
                                             << inside.top() << ".." << inside.bottom();
        }
        grab(QStringLiteral("update_smallest_") + (state.forceUpdate ? "forced" : "normal"));
        EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
        DialogService::instance()->closeAll();
        settle(300);
    }
}

TEST_F(UpdateDialogTest, TheVersionFromTheSectionIsShownAsTextAndLoadsNothing)
{
    // A local server that never answers; a connection waiting on it is the evidence that something
    // tried to load the image.
    QTcpServer images;
    ASSERT_TRUE(images.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(open());
    UpdateCheckState state = found(false);
    const QString version
        = QStringLiteral("9.9.9<img src=\"http://127.0.0.1:%1/v.png\"><b>x</b>").arg(images.serverPort());
    state.latestVersion = version;
    auto shown = show(state);
    // Leaves time for an image request to reach the server before its absence is taken as the
    // result.
    settle(500);
    EXPECT_EQ(textOf("update-version"), QStringLiteral("v") + version);
    // The text comparison alone is not enough, since the property holds the same string even when
    // it is drawn as rich text. The image would be fetched only if the markup were interpreted.
    EXPECT_FALSE(images.hasPendingConnections());
    DialogService::instance()->closeAll();
    settle(200);
}

} // namespace
} // namespace kestivo::test
