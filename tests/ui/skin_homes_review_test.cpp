#include "ui/skin_slots_fixture.h"
#include "ui/skins/brand/brand_look.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class SkinHomesReview : public SkinSlotsFixture {
protected:
    void TearDown() override
    {
        ZuviBrand::setUserColor(std::nullopt);
        SkinSlotsFixture::TearDown();
    }

    QColor colorOf(const char* item, const char* property) const
    {
        return QQmlProperty::read(find(item), QString::fromLatin1(property)).value<QColor>();
    }
};

struct SkinHome {
    const char* skin;
    const char* module;
    const char* element;
    const char* control;
};

const SkinHome kDrawnHomes[] = {
    { "plain", "Kestivo.Skins.Plain", "PlainHome", "plain-connect" },
    { "orb", "Kestivo.Skins.Orb", "OrbHome", "orb-button" },
    { "aurora", "Kestivo.Skins.Aurora", "AuroraHome", "aurora-ring" },
    { "brand", "Kestivo.Skins.Brand", "BrandHome", "brand-button" },
};

// A new user sees the "tap to connect" bubble over the connect control of
// every skin that draws its own, in that skin's colours.
TEST_F(SkinHomesReview, EveryDrawnConnectControlShowsTheFirstConnectHintAboveIt)
{
    for (const auto& home : kDrawnHomes) {
        SCOPED_TRACE(home.skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(home.skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(loadHome(home.module, home.element));
        auto* hint = find("slot-connect-hint");
        auto* control = find(home.control);
        ASSERT_NE(hint, nullptr);
        ASSERT_NE(control, nullptr);
        EXPECT_LE(hint->mapToScene(QPointF(0, hint->height())).y(), control->mapToScene(QPointF()).y() + 0.5);
        const auto* theme = Theme::instance();
        const std::string skin = home.skin;
        QColor bubble = theme->primary(), text = theme->onPrimary();
        if (skin == "orb") {
            bubble = QColor::fromRgba(ZuviBrand::primary());
            text = QColor::fromRgba(ZuviBrand::onColor(ZuviBrand::primary()));
        } else if (skin == "brand") {
            bubble = Qt::white;
            text = BrandLook::onWhite();
        }
        EXPECT_EQ(colorOf("slot-connect-hint", "bubbleColor"), bubble);
        EXPECT_EQ(colorOf("slot-connect-hint", "textColor"), text);
        grab(QStringLiteral("review-hint-%1").arg(QLatin1String(home.skin)));
        root.reset();
    }
}

} // namespace
} // namespace kestivo::test
