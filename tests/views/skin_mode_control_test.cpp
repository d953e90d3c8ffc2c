#include "providers/app_config_notifier.h"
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
    void TearDown() override
    {
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        ViewsStateFixture::TearDown();
    }
    PatchClashConfig& patch() { return holders->get(patchClashConfigProvider); }
    QList<Mode> calls;
    std::function<void(Mode)> changeMode = [this](Mode m) {
        calls.append(m);
        patch().updateState([m](const ClashConfig& c) { return c.copyWith([m](ClashConfig& n) { n.mode = m; }); });
    };
};

TEST_F(SkinModeControl, AuroraShowsSegmentsThatChangeTheModeAndIgnoreTheCurrentOne)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("aurora"));
    Theme::instance()->setDark(true);
    Theme::instance()->refresh();
    OutboundModeModel model(patch(), changeMode);
    expose(QStringLiteral("modes"), &model);
    ASSERT_TRUE(load("Rectangle { color: Theme.bgTop\n"
                     "  BoardOutboundMode { x: 16; y: 16; width: parent.width - 32; model: modes } }",
                     QSize(400, 90)));
    settle(250);
    EXPECT_EQ(quick::findItem(root.get(), QStringLiteral("outbound-mode-card"), quick::Visibility::visibleOnly),
              nullptr);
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
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    Theme::instance()->refresh();
    OutboundModeModel model(patch(), changeMode);
    expose(QStringLiteral("modes"), &model);
    ASSERT_TRUE(load("Rectangle { color: Theme.bgTop\n"
                     "  BoardOutboundMode { x: 16; y: 16; width: parent.width - 32; model: modes } }",
                     QSize(400, 90)));
    settle(100);
    EXPECT_NE(quick::findItem(root.get(), QStringLiteral("outbound-mode-card"), quick::Visibility::visibleOnly),
              nullptr);
    EXPECT_EQ(find("mode-segment-rule"), nullptr);
    root.reset();
}

} // namespace
} // namespace kestivo::test
