/*
 * Checks the connect button in two parts: the pure functions for its ripple rings and disc
 * colours, and the button itself in a window. The view tests share two sources, run time and
 * readiness, with the button's model, and a manual clock drives both the debounce and the
 * simulated status change. A tap passes through the debounce to updateStatus, which sets the run
 * time after a second.
 */
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "views/home/board_connect_button.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

TEST(RippleRings, ThreeRingsAThirdApartFadeAsTheyGrowAndFaintOnesAreLeftOut)
{
    // Ring i starts at phase i/3, with radius 43 + 7 x phase and alpha 0.5 x (1 - phase). Ring 1
    // thus has radius 43 + 7/3, and ring 2 at phase 2/3 has alpha 0.5/3.
    const auto start = rippleRings(0, 43, 50);
    ASSERT_EQ(start.size(), 3);
    EXPECT_DOUBLE_EQ(start[0].radius, 43);
    EXPECT_DOUBLE_EQ(start[0].alpha, 0.5);
    EXPECT_NEAR(start[1].radius, 43 + 7.0 / 3, 1e-9);
    EXPECT_NEAR(start[2].alpha, 0.5 / 3, 1e-9);
    // Ring 0 at phase 0.97: alpha 0.015, not drawn.
    EXPECT_EQ(rippleRings(0.97, 43, 50).size(), 2);
    // With no room between the inner and outer radius there are no rings, and equal radii count as
    // no room.
    EXPECT_TRUE(rippleRings(0.3, 50, 50).isEmpty());
    EXPECT_TRUE(rippleRings(0.3, 50, 40).isEmpty());
    // At the ratio of the middle case, 2.4 / 200 = 0.012, a size of 50 would give 0.6 and 1000
    // would give 12. The expected 1.2 and 3.0 show the lower and upper limit.
    EXPECT_DOUBLE_EQ(rippleStrokeWidth(50), 1.2);
    EXPECT_DOUBLE_EQ(rippleStrokeWidth(200), 2.4);
    EXPECT_DOUBLE_EQ(rippleStrokeWidth(1000), 3.0);
}

TEST(DisconnectedDisc, LightStopsAreOpaqueBlendsOverWhiteAndDarkOnesTranslucent)
{
    const QColor primary(0x29, 0xc9, 0xf2);
    const QColor primary2(0x6a, 0x5a, 0xf9);
    const auto light = disconnectedDiscColors(false, primary, primary2);
    EXPECT_EQ(light[0].alpha(), 255);
    // For red: 0.26 x 41 + 0.74 x 255 = 199.4, which rounds to 199, or 0xc7.
    EXPECT_EQ(light[0], QColor(0xc7, 0xf1, 0xfc)); // 26 % of primary over white
    EXPECT_EQ(light[2], QColor(Qt::white));
    const auto dark = disconnectedDiscColors(true, primary, primary2);
    EXPECT_NEAR(dark[0].alphaF(), 0.32, 0.01);
    EXPECT_NEAR(dark[1].alphaF(), 0.16, 0.01);
    // The mask drops the alpha byte, so only the colour itself is compared.
    EXPECT_EQ(dark[1].rgb() & 0xffffff, primary2.rgb() & 0xffffff);
    EXPECT_NEAR(dark[2].alphaF(), 0.03, 0.01);
}

// Returns no verdict from either check, so nothing holds back a connect.
class NoGuard : public ConnectGuard {
public:
    std::optional<ConnectVerdict> checkBeforeConnect() override { return std::nullopt; }
    QCoro::Task<std::optional<ConnectVerdict>> checkBeforeConnectFresh() override { co_return std::nullopt; }
    void promptBlockedConnect(const ConnectVerdict&) override { }
    void startGuard() override { }
    void stopGuard() override { }
};

class BoardConnectButtonView : public ViewsStateFixture {
protected:
    ConnectToggleDeps deps()
    {
        return ConnectToggleDeps {
            .runTime = runTime,
            .initReady = initReady,
            .hasProfile = reactive::Source<bool>::make(true),
            .guard = std::make_shared<NoGuard>(),
            .updateStatus = [this](bool isStart) -> QCoro::Task<> {
                // The run time changes only after this second, as a present value for on and an
                // empty one for off.
                co_await sleepOn(clock, 1s);
                runTime->set(isStart ? std::optional<qint64>(0) : std::nullopt);
            },
            .debounce = [this](std::function<void()> fn) { clock.callAfter(300ms, std::move(fn)); },
            .scheduler = &clock,
        };
    }

    ManualScheduler clock;
    std::shared_ptr<reactive::Source<std::optional<qint64>>> runTime
        = reactive::Source<std::optional<qint64>>::make(std::nullopt);
    std::shared_ptr<reactive::Source<bool>> initReady = reactive::Source<bool>::make(false);
};

TEST_F(BoardConnectButtonView, WaitsUntilReadyThenConnectsFromATapWithRingsRunning)
{
    BoardConnectButtonModel model(deps());
    expose(QStringLiteral("toggle"), &model);
    ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground\n"
                     "  BoardConnectButton { anchors.centerIn: parent; size: 220; model: toggle } }",
                     QSize(300, 300)));
    grab(QStringLiteral("connect_button_not_ready"));
    tap(find("connect-button"));
    // Two seconds exceed the 300 ms debounce plus the one-second change, so an off state means the
    // tap was ignored and not merely pending.
    clock.advance(2s);
    EXPECT_FALSE(model.on());

    initReady->set(true);
    EXPECT_TRUE(model.ready());
    settle(50);
    grab(QStringLiteral("connect_button_off"));
    tap(find("connect-button"));
    // True before the clock moves: the model shows the wanted state at once, ahead of the run
    // time.
    EXPECT_TRUE(model.on());
    clock.advance(2s);
    EXPECT_TRUE(runTime->get().has_value());
    EXPECT_TRUE(find("connect-ripple")->isVisible());
    settle(400);
    grab(QStringLiteral("connect_button_on"));

    // The rings stand still while the window is hidden, and grow again once
    // it is back.
    QQuickItem* ripple = find("connect-ripple");
    const auto progress = [ripple] { return ripple->property("progress").toReal(); };
    const qreal before = progress();
    // Proves the animation is running first; otherwise the unchanged value after hiding would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return progress() != before; }));
    window->hide();
    settle(20);
    const qreal hidden = progress();
    settle(300);
    EXPECT_EQ(progress(), hidden);
    window->show();
    EXPECT_TRUE(waitUntil([&] { return progress() != hidden; }));
    // Removes the view while the local model it uses still exists.
    root.reset();
}

} // namespace
} // namespace kestivo::test
