// The home's node bar without groups, as a user sees it under the shipped
// skin: waiting, nothing to connect with, or a failed import with its Retry;
// and a failed import for an expired or used-up plan says there is nothing
// rather than offering a Retry that cannot help.

#include "account/providers/session_holders.h"
#include "support/manual_scheduler.h"
#include "views/home/node_selector_model.h"
#include "views/shipped_skin_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// Builds a subscription that expires daysLeft days from now, so a negative count gives one already
// expired. The whole usage goes into the downloaded bytes, and a limit of 0 stands for an
// unlimited plan.
account::DomainSubscription plan(int planId, int daysLeft, qint64 limit, qint64 used)
{
    account::DomainSubscription s;
    s.email = QStringLiteral("a@b.c");
    s.uuid = QStringLiteral("u");
    s.planId = planId;
    s.transferLimit = limit;
    s.downloadedBytes = used;
    s.hasUsageData = true;
    s.subscribeUrl = QStringLiteral("https://panel.test/s/a");
    s.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addDays(daysLeft));
    return s;
}

class NodeBarStates : public ShippedSkinFixture {
protected:
    // Hands the model the fixture's own import source, so a test moves the bar by setting that
    // source. Opening the node list does nothing here, while retries are counted.
    NodeSelectorServices services()
    {
        return NodeSelectorServices {
            .importState = import,
            .retryNodeImport = [this] { ++retries; },
            .openNodeList = [] {},
            .scheduler = &clock,
        };
    }
    ManualScheduler clock;
    std::shared_ptr<reactive::Source<ImportState>> import = reactive::Source<ImportState>::make(ImportState {});
    int retries = 0;
};

} // namespace

TEST_F(NodeBarStates, AFailedImportOffersRetryOnlyWhileThePlanCanBeUsed)
{
    struct Case {
        const char* name;
        account::DomainSubscription subscription;
        const char* state;
    };
    // Kept in 64 bits because 10 * gb is 10,737,418,240, too large for a 32-bit int.
    const qint64 gb = 1LL << 30;
    // Usage equal to the limit already counts as used up. With a limit of 0 even 500 * gb does
    // not, and planId 0 means no plan although 30 days are left.
    const Case cases[] = {
        { "usable", plan(1, 30, 10 * gb, gb), "loadFailed" },  { "expired", plan(1, -1, 10 * gb, gb), "empty" },
        { "used up", plan(1, 30, 10 * gb, 10 * gb), "empty" }, { "unlimited", plan(1, 30, 0, 500 * gb), "loadFailed" },
        { "no plan", plan(0, 30, 10 * gb, 0), "empty" },
    };
    for (const Case& c : cases) {
        holders->get(account::subscriptionInfoProvider).setState(c.subscription);
        // Each case gets a new bar, built while the import is idle, so the failure reaches it as a
        // change.
        NodeSelectorModel bar(*holders, services());
        import->set(failedImport());
        EXPECT_EQ(bar.stateName(), QString::fromLatin1(c.state)) << c.name;
        import->set(ImportState {});
    }
}

TEST_F(NodeBarStates, EachStateInBothBrightnessesAndLanguages)
{
    // The plan is current and unused; with an expired one the failed state below would read as
    // empty.
    holders->get(account::subscriptionInfoProvider).setState(plan(1, 30, 100, 0));
    NodeSelectorModel bar(*holders, services());
    expose(QStringLiteral("nodeBar"), &bar);
    ASSERT_TRUE(load("Rectangle { color: Theme.bgTop; Column { y: 24; width: parent.width;"
                     " NodeSelectorBar { width: parent.width; model: nodeBar } } }",
                     QSize(390, 140)));
    ImportState importing;
    importing.isImporting = true;
    importing.status = ImportStatus::downloading;
    ImportState done;
    // The import succeeded but the fixture has no groups, which is how the bar comes to have
    // nothing to connect with.
    done.lastResult = ImportResult::succeeded();
    struct State {
        const char* name;
        ImportState import;
        const char* state;
    };
    const State states[] = { { "loading", importing, "loading" },
                             { "failed", failedImport(), "loadFailed" },
                             { "empty", done, "empty" } };
    eachLook([&](const QString& look) {
        for (const State& state : states) {
            import->set(state.import);
            // Past the minute a finished import may still be publishing
            // its groups.
            clock.advance(std::chrono::seconds(61));
            settle(60);
            SCOPED_TRACE(state.name);
            EXPECT_EQ(bar.stateName(), QString::fromLatin1(state.state));
            // Guards the search below, where an empty name would match any blank text.
            EXPECT_FALSE(bar.name().isEmpty());
            // The skin's row draws the value (the card's own is not made).
            bool shown = false;
            // Goes through every item because the value may be drawn anywhere in the skin's row;
            // one visible text equal to the name is enough.
            for (const auto* text : root->findChildren<QQuickItem*>())
                shown = shown
                        || (text->inherits("QQuickText") && text->isVisible()
                            && text->property("text").toString() == bar.name());
            EXPECT_TRUE(shown) << bar.name().toStdString();
            grab(QStringLiteral("node-bar-%1-%2").arg(QString::fromLatin1(state.name), look));
        }
    });
    import->set(failedImport());
    // The loop ended on the empty state, so the failure was set again first; in that state a tap
    // runs the retry.
    bar.tap();
    EXPECT_EQ(retries, 1);
    // The loaded tree uses the local bar, so it has to go before the bar does.
    root.reset();
}

} // namespace kestivo::test
