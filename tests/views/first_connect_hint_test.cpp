/*
 * Checks that the first-connection hint shows until a run time appears or the bubble is tapped,
 * and that either one is stored so the hint stays away. The tests drive the model through runTime,
 * where nullopt stands for not connected, and read the stored flag through done().
 */
#include "support/async_test.h"
#include "views/home/first_connect_hint_model.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

class FirstConnectHint : public ViewsStateFixture {
protected:
    bool done() { return await(prefs->getFlag(FirstConnectHintModel::kDoneKey, false)); }
    std::shared_ptr<reactive::Source<std::optional<qint64>>> runTime
        = reactive::Source<std::optional<qint64>>::make(std::nullopt);
};

TEST_F(FirstConnectHint, ShowsUntilTheFirstConnectAndNeverAgain)
{
    {
        FirstConnectHintModel hint(*prefs, runTime);
        ASSERT_TRUE(waitUntil([&] { return hint.visible(); }));
        EXPECT_FALSE(done());
        runTime->set(1000);
        EXPECT_FALSE(hint.visible());
        // The hint hides at once, but the flag is stored a little later.
        ASSERT_TRUE(waitUntil([&] { return done(); }));
    }
    runTime->set(std::nullopt);
    FirstConnectHintModel again(*prefs, runTime);
    // The first model became visible only after a wait, so a wrong showing needs time to happen
    // too.
    spin(50ms);
    EXPECT_FALSE(again.visible());
}

TEST_F(FirstConnectHint, AlreadyConnectedAtLoadMarksItDoneWithoutShowing)
{
    runTime->set(5000);
    FirstConnectHintModel hint(*prefs, runTime);
    ASSERT_TRUE(waitUntil([&] { return done(); }));
    EXPECT_FALSE(hint.visible());
}

TEST_F(FirstConnectHint, ATapOnTheBubbleHidesItForGood)
{
    FirstConnectHintModel hint(*prefs, runTime);
    ASSERT_TRUE(waitUntil([&] { return hint.visible(); }));
    hint.dismiss();
    EXPECT_FALSE(hint.visible());
    ASSERT_TRUE(waitUntil([&] { return done(); }));
}

} // namespace
} // namespace kestivo::test
