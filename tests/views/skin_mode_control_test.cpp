#include "state/holders/app_config_notifier.h"
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/outbound_mode_model.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// The home's mode control under a skin that draws its own: the aurora home
// shows the three segments, bound to the same model as the mode card.
class SkinModeControl : public ViewsStateFixture {
protected:
    PatchClashConfig& patch() { return holders->get(patchClashConfigProvider); }
    /// Draws the home's mode control for `model` under a skin.
    bool show(OutboundModeModel& model, const char* skin, bool dark)
    {
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        expose(QStringLiteral("modes"), &model);
        return load("Rectangle { color: Theme.bgTop\n"
                    "  BoardOutboundMode { x: 16; y: 16; width: parent.width - 32; model: modes } }",
                    QSize(400, 90))
            != nullptr;
    }
    /// Whether the classic mode card is drawn.
    bool showsModeCard() const
    {
        return quick::findItem(root.get(), QStringLiteral("outbound-mode-card"), quick::Visibility::visibleOnly)
            != nullptr;
    }
    QList<Mode> calls;
    std::function<void(Mode)> changeMode = [this](Mode m) {
        calls.append(m);
        patch().updateState([m](const ClashConfig& c) { return c.copyWith([m](ClashConfig& n) { n.mode = m; }); });
    };
};

TEST_F(SkinModeControl, AuroraShowsSegmentsThatChangeTheModeAndIgnoreTheCurrentOne)
{
    OutboundModeModel model(patch(), changeMode);
    ASSERT_TRUE(show(model, "aurora", true));
    settle(250);
    EXPECT_FALSE(showsModeCard());
    auto* rule = find("mode-segment-rule");
    ASSERT_NE(rule, nullptr);
    EXPECT_GE(rule->height(), 42);
    EXPECT_TRUE(rule->property("selected").toBool());
    grab(QStringLiteral("aurora-mode-segments-rule-dark"));

    // The current mode again asks nothing of the core.
    tap(rule);
    EXPECT_TRUE(calls.isEmpty());
    tap(find("mode-segment-direct"));
    settle(250);
    EXPECT_EQ(calls, QList<Mode> { Mode::direct });
    EXPECT_TRUE(find("mode-segment-direct")->property("selected").toBool());
    EXPECT_FALSE(rule->property("selected").toBool());
    grab(QStringLiteral("aurora-mode-segments-direct-dark"));
    root.reset();
}

TEST_F(SkinModeControl, SkinsWithoutOneKeepTheModeCard)
{
    OutboundModeModel model(patch(), changeMode);
    ASSERT_TRUE(show(model, "ios", false));
    settle(100);
    EXPECT_TRUE(showsModeCard());
    EXPECT_EQ(find("mode-segment-rule"), nullptr);
    root.reset();
}

} // namespace
} // namespace kestivo::test
