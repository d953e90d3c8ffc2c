/*
 * Checks how a user's choice of outbound mode travels from the card and its sheet to the stored
 * config and back. The fixture's callback closes the loop: a choice is recorded in a list, written
 * to the config provider, and read back by the model, which watches that same provider. The first
 * test drives the model directly, and the other two tap a loaded scene. In those the scene must be
 * destroyed before the model it is bound to.
 */
#include "state/holders/app_config_notifier.h"
#include "support/async_test.h"
#include "support/press_catcher.h"
#include "views/home/outbound_mode_model.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class OutboundMode : public ViewsStateFixture {
protected:
    PatchClashConfig& patch() { return holders->get(patchClashConfigProvider); }
    void setMode(Mode mode)
    {
        // The state is replaced by a copy that differs only in its mode, so every other config
        // field survives the change.
        patch().updateState(
            [mode](const ClashConfig& c) { return c.copyWith([mode](ClashConfig& n) { n.mode = mode; }); });
    }
    QList<Mode> calls;
    // The call is recorded before the mode is written, so the list holds what the model asked for
    // even when the write changes nothing.
    std::function<void(Mode)> changeMode = [this](Mode m) {
        calls.append(m);
        setMode(m);
    };
};

TEST_F(OutboundMode, FollowsOnlyTheModeAndTheSheetAppliesEvenTheCurrentModeButTheBindingDoesNot)
{
    setMode(Mode::global);
    OutboundModeModel model(patch(), changeMode);
    EXPECT_EQ(model.mode(), QStringLiteral("global"));
    EXPECT_EQ(model.modeName(), QStringLiteral("Global"));
    const auto modes = model.modes();
    ASSERT_EQ(modes.size(), 3);
    EXPECT_TRUE(modes[1].toMap().value(QStringLiteral("current")).toBool());
    EXPECT_FALSE(modes[0].toMap().value(QStringLiteral("current")).toBool());

    int changes = 0;
    QObject::connect(&model, &OutboundModeModel::changed, [&] { ++changes; });
    // Flipping a field other than the mode gives the provider a new state, yet the model must stay
    // silent.
    patch().updateState(
        [](const ClashConfig& c) { return c.copyWith([](ClashConfig& n) { n.allowLan = !n.allowLan; }); });
    EXPECT_EQ(changes, 0);

    model.chooseFromSheet(QStringLiteral("global"));
    model.bindingChange(QStringLiteral("global"));
    // Of these three calls only the one from the sheet gets through. The binding drops the mode
    // already in force and a name that is no mode, which leaves one entry in the list.
    model.bindingChange(QStringLiteral("nonsense"));
    EXPECT_EQ(calls, QList<Mode> { Mode::global });
    model.bindingChange(QStringLiteral("direct"));
    EXPECT_EQ(calls, (QList<Mode> { Mode::global, Mode::direct }));
    EXPECT_EQ(model.mode(), QStringLiteral("direct"));
    EXPECT_EQ(changes, 1);
}

TEST_F(OutboundMode, TheCardOpensTheSheetAndATileChangesTheMode)
{
    OutboundModeModel model(patch(), changeMode);
    expose(QStringLiteral("modes"), &model);
    ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground\n"
                     "  BoardOutboundMode { x: 16; y: 16; width: parent.width - 32; model: modes } }",
                     QSize(400, 420)));
    grab(QStringLiteral("outbound_mode_card"));
    tap(find("outbound-mode-card"));
    settle(300);
    grab(QStringLiteral("outbound_mode_sheet"));
    tap(find("outbound-mode-direct"));
    settle(300);
    EXPECT_EQ(calls, QList<Mode> { Mode::direct });
    EXPECT_EQ(model.mode(), QStringLiteral("direct"));
    // The scene is a fixture member and would outlive the local model its bindings use, so it goes
    // first.
    root.reset();
}

/// The sheet takes every press on it and beside it: its tiles are its own,
/// a tap on its title or beside it changes no mode.
TEST_F(OutboundMode, NoPressOnTheSheetOrBesideItReachesThePage)
{
    OutboundModeModel model(patch(), changeMode);
    expose(QStringLiteral("modes"), &model);
    ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground\n"
                     "  BoardOutboundMode { x: 16; y: 16; width: parent.width - 32; model: modes } }",
                     QSize(400, 420)));
    auto* sheet = root->findChild<QObject*>(QStringLiteral("outbound-mode-sheet"));
    ASSERT_NE(sheet, nullptr);
    QQuickItem* catcher = addPressCatcher(*engine, root.get());
    ASSERT_NE(catcher, nullptr);
    // Opens the sheet with the catcher hidden, so that the card gets its tap, then shows the
    // catcher again to count presses that get past the sheet.
    const auto opened = [&] {
        catcher->setVisible(false);
        tap(find("outbound-mode-card"));
        const bool shown = waitUntil([&] { return sheet->property("opened").toBool(); });
        catcher->setVisible(true);
        return shown;
    };

    ASSERT_TRUE(opened());
    tapAt(popupPoint(sheet, 30));
    settle(100);
    EXPECT_TRUE(sheet->property("visible").toBool()) << "a tap on the title keeps the sheet";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the title reached the page";
    tapAt(QPointF(200, 10));
    EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << "a tap beside it closes it";
    EXPECT_EQ(caught(catcher), 0) << "the closing tap reached the page";
    EXPECT_TRUE(calls.isEmpty());

    ASSERT_TRUE(opened());
    tap(find("outbound-mode-direct"));
    EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_EQ(calls, QList<Mode> { Mode::direct }) << "the tile takes its tap";
    EXPECT_EQ(caught(catcher), 0) << "a tap on a tile reached the page";
    root.reset();
}

} // namespace
} // namespace kestivo::test
