// The selected node line: stored under its preference key, a switch
// re-applies the profile, the remote list renames or drops the selection.

#include "controller_fixture.h"

#include "app/nodes/node_line_notifier.h"
#include "common/log/common_print.h"
#include "support/async_test.h"
#include "support/log_capture.h"

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Drives the selected-line holder over the fixture's preferences, with services that count applies
// and closes instead of touching a core. Work started by a switch may still be running when
// select() returns, so the tests wait for a counter to rise, or spin briefly to show that it stays
// put. Holders made by make() share the same preferences, which lets a second one read what the
// first stored.
class NodeLineSelection : public ControllerFixture {
protected:
    // Both questions answer true, so a switch takes the path that also closes connections. The
    // services capture the fixture, so a holder must not outlive it.
    std::unique_ptr<NodeLineNotifier> make()
    {
        return std::make_unique<NodeLineNotifier>(*prefs,
                                                  NodeLineNotifier::Services {
                                                      .applyProfileInBackground = [this]() -> QCoro::Task<> {
                                                          ++applies;
                                                          co_return;
                                                      },
                                                      .isConnected = [] { return true; },
                                                      .shouldCloseConnectionsOnSwitch = [] { return true; },
                                                      .closeConnections = [this]() -> QCoro::Task<> {
                                                          ++closes;
                                                          co_return;
                                                      },
                                                      .log = [](const QString& text) { commonPrint().log(text); },
                                                  });
    }
    QString stored()
    {
        const QString key = NodeLineNotifier::kPreferenceKey;
        return await(prefs->getStringValue(key)).value_or("<none>");
    }

    int applies = 0;
    int closes = 0;
};

TEST_F(NodeLineSelection, SelectStoresAndReappliesOnce)
{
    auto lines = make();
    ASSERT_TRUE(waitUntil([&] { return lines->loaded(); }));
    const NodeLine a { "A", "a.example.com" };
    await(lines->select(a));
    EXPECT_EQ(lines->value(), a);
    EXPECT_EQ(NodeLine::decode(stored()), a);
    // Closing comes after the apply, so once the close is counted the apply count can be checked
    // without another wait.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(await(lines->readSelected()), a);

    await(lines->select(a));
    // Gives a wrongly started apply time to show up; checked at once, the count could be right
    // just because the work had not begun.
    spin(20ms);
    EXPECT_EQ(applies, 1) << "the same line again does nothing";

    // Clearing the line is a switch as well and brings the second apply.
    await(lines->select(std::nullopt));
    EXPECT_EQ(stored(), QString());
    ASSERT_TRUE(waitUntil([&] { return applies == 2; }));

    // A new holder reads what was stored; a malformed value reads as none.
    await(lines->select(a));
    auto again = make();
    ASSERT_TRUE(waitUntil([&] { return again->loaded(); }));
    EXPECT_EQ(again->value(), a);
    const QString key = NodeLineNotifier::kPreferenceKey;
    const QString broken = "{broken";
    // Written past the holder, which still has line A loaded: readSelected() must go back to the
    // preference and find nothing usable there.
    await(prefs->setStringValue(key, broken));
    EXPECT_FALSE(await(again->readSelected()));
}

TEST_F(NodeLineSelection, ReconcileFollowsTheRemoteList)
{
    auto lines = make();
    await(lines->select(NodeLine { "A", "a.example.com" }));
    // Lets the first apply finish, so the later counts start from a known 1.
    ASSERT_TRUE(waitUntil([&] { return applies == 1; }));
    LogCapture logs;

    // The address is the same and just the name differs, so this is the same line: the held and
    // the stored copy both take the new name.
    const QList<NodeLine> renamed { NodeLine { "A renamed", "a.example.com" } };
    await(lines->reconcile(renamed));
    EXPECT_EQ(lines->value()->name, "A renamed");
    EXPECT_EQ(NodeLine::decode(stored())->name, "A renamed");
    spin(20ms);
    EXPECT_EQ(applies, 1) << "a rename does not re-apply";

    // No entry has the selected address any more, so the selection is dropped and, unlike a
    // rename, the profile is applied again.
    const QList<NodeLine> other { NodeLine { "B", "b.example.com" } };
    await(lines->reconcile(other));
    EXPECT_FALSE(lines->value());
    EXPECT_EQ(logs.count("[node_line] 选中的线路「A renamed」已不在 OSS 列表,回落默认线路"), 1);
    ASSERT_TRUE(waitUntil([&] { return applies == 2; }));
}

} // namespace
