// What an empty node list says: the spinner while an import runs, the
// failure with its Retry only for a usable subscription, else the
// empty-state text; drawn under the shipped skin in both brightnesses and
// both languages, and in place of the proxies page's empty list.

#include "app/nodes/node_favorites_store.h"
#include "common/storage/key_value_store.h"
#include "l10n/localization.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "views/proxies/node_list_empty_status_model.h"
#include "views/proxies/proxies_page_model.h"
#include "views/proxies_actions_fixture.h"
#include "views/shipped_skin_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class NodeListEmptyStatusView : public ShippedSkinFixture {
protected:
    // Both sources are shared with the model, so a test sets them and the model's status follows.
    // Retry calls back into the fixture, which counts it and changes the same import source.
    NodeListEmptyStatusModel::Deps deps()
    {
        return NodeListEmptyStatusModel::Deps {
            .importState = import,
            .unusable = unusable,
            // As the real Retry does: the import starts and shows.
            .retry =
                [this] {
                    ++retries;
                    // Works on a copy of the present state, so what the failed import left behind
                    // stays in it, and the running import has to outweigh it.
                    auto next = import->get();
                    next.status = ImportStatus::downloading;
                    next.isImporting = true;
                    import->set(next);
                },
        };
    }

    // Looks for visible items only, so one that exists but is hidden counts as not shown.
    bool shown(const char* name) const
    {
        auto* item = quick::findItem(window->contentItem(), QString::fromLatin1(name), quick::Visibility::visibleOnly);
        return item != nullptr;
    }

    std::shared_ptr<reactive::Source<ImportState>> import = reactive::Source<ImportState>::make(ImportState {});
    std::shared_ptr<reactive::Source<bool>> unusable = reactive::Source<bool>::make(false);
    int retries = 0;
};

} // namespace

TEST_F(NodeListEmptyStatusView, TheStatusFollowsTheImportAndTheSubscription)
{
    NodeListEmptyStatusModel model(deps());
    int changes = 0;
    QObject::connect(&model, &NodeListEmptyStatusModel::changed, [&] { ++changes; });
    EXPECT_EQ(model.status(), QStringLiteral("empty"));

    import->set(failedImport());
    EXPECT_EQ(model.status(), QStringLiteral("loadFailed"));
    unusable->set(true);
    EXPECT_EQ(model.status(), QStringLiteral("empty")) << "an expired plan has nothing to load";
    unusable->set(false);
    // One signal for each of the three changes, since each moved the status: empty to loadFailed,
    // back to empty, then to loadFailed again.
    EXPECT_EQ(changes, 3);

    model.retry();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(model.status(), QStringLiteral("loading")) << "the retry's import shows at once";
    // A state that changes but chooses the same status tells nobody.
    auto progress = import->get();
    // Validating is still part of a running import, so the status stays "loading" and the count
    // stays at 4, the fourth being the retry's own change.
    progress.status = ImportStatus::validating;
    import->set(progress);
    EXPECT_EQ(changes, 4);
}

TEST_F(NodeListEmptyStatusView, EachStateInBothBrightnessesAndLanguages)
{
    NodeListEmptyStatusModel model(deps());
    expose(QStringLiteral("emptyModel"), &model);
    ASSERT_TRUE(
        load("Rectangle { color: Theme.bgTop; NodeListEmptyStatus { anchors.fill: parent; model: emptyModel } }",
             QSize(390, 420)));
    struct State {
        const char* name;
        ImportState import;
        const char* shows;
    };
    // Starts from a failed import on purpose: the spinner must win over the earlier failure while
    // a new import runs.
    ImportState importing = failedImport();
    importing.isImporting = true;
    importing.status = ImportStatus::downloading;
    const State states[] = { { "empty", ImportState {}, "nodeListEmpty" },
                             { "failed", failedImport(), "nodeListFailed" },
                             { "loading", importing, "nodeListLoading" } };
    eachLook([&](const QString& look) {
        for (const State& state : states) {
            import->set(state.import);
            settle(60);
            SCOPED_TRACE(state.name);
            EXPECT_TRUE(shown(state.shows));
            // The button must be there in the failed state and absent in the other two, so both
            // directions are checked at once.
            EXPECT_EQ(shown("nodeLoadRetry"), std::string(state.name) == "failed");
            for (const char* other : { "nodeListEmpty", "nodeListFailed", "nodeListLoading" }) {
                // The std::string makes this compare the text; two plain character pointers would
                // compare addresses.
                if (std::string(other) != state.shows) {
                    EXPECT_FALSE(shown(other)) << other;
                }
            }
            grab(QStringLiteral("node-list-empty-status-%1-%2").arg(QString::fromLatin1(state.name), look));
        }
    });

    // The Retry button runs the retry, and the spinner replaces it.
    import->set(failedImport());
    // Lets the button appear and take its place before it is looked up and tapped.
    settle(30);
    tap(quick::findItem(window->contentItem(), QStringLiteral("nodeLoadRetry")));
    EXPECT_EQ(retries, 1);
    // Looked at straight after the tap, with no settling in between: the view has to follow the
    // import state that the retry has just set.
    EXPECT_TRUE(shown("nodeListLoading"));
    EXPECT_FALSE(shown("nodeLoadRetry"));
    root.reset();
}

TEST_F(NodeListEmptyStatusView, TheProxiesPageShowsItWithoutGroups)
{
    auto store = KeyValueStore::open(dir.filePath(QStringLiteral("fav.json")));
    NodeFavoritesStore favorites([store] { return store; });
    ProxiesPageModel page(*holders, quietProxiesPageActions(), nullptr, &favorites);
    ASSERT_TRUE(page.empty());
    // Ends the test here if the page has no status model, since the next line goes through the
    // pointer.
    ASSERT_NE(page.emptyStatus(), nullptr);
    // No import has run in this fixture, so the page's own status model has neither a spinner nor
    // a failure to show.
    EXPECT_EQ(page.emptyStatus()->status(), QStringLiteral("empty"));
    expose(QStringLiteral("proxies"), &page);
    ASSERT_TRUE(load("ProxiesPage { anchors.fill: parent; model: proxies }", QSize(390, 640)));
    settle(100);
    // Both have to be visible: the page's empty area and the status text that fills it.
    EXPECT_TRUE(shown("proxies-empty"));
    EXPECT_TRUE(shown("nodeListEmpty"));
    grab(QStringLiteral("node-list-empty-status-proxies-page-light"));
    // Brightness and language change on the page already loaded, so the second picture also shows
    // that it redraws without a new load.
    Theme::instance()->setDark(true);
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    settle(60);
    grab(QStringLiteral("node-list-empty-status-proxies-page-zh-dark"));
    // The tree goes before the local page and favorites that it draws from.
    root.reset();
}

} // namespace kestivo::test
