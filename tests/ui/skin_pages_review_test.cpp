/*
 * Lays out each skin's sign-in page and bottom bar at two widths and measures whether their texts
 * stay within the window. For each entry of kFiveSkins the test selects the skin, loads a page
 * through the SkinSlotsFixture loaders, resizes it, checks it with expectInsideWidth and saves a
 * grab.
 */
#include "l10n/localization.h"
#include "ui/skin_slots_fixture.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class SkinPagesReview : public SkinSlotsFixture {
protected:
    /// Every visible text of the page inside the window's width.
    void expectInsideWidth(int width)
    {
        for (auto* item : root->findChildren<QQuickItem*>()) {
            // The class is matched by name because QQuickText is private to Qt Quick.
            if (!item->inherits("QQuickText") || !item->isVisible() || item->width() <= 0)
                continue;
            // Scene coordinates are compared, so the offsets of parent items count. Half a pixel
            // is allowed: at width 400 a right edge of 400.4 passes and 400.6 fails.
            const QRectF at = item->mapRectToScene(item->boundingRect());
            EXPECT_LE(at.right(), width + 0.5) << item->property("text").toString().toStdString();
            EXPECT_GE(at.left(), -0.5) << item->property("text").toString().toStdString();
        }
    }
};

// The sign-in pages with the error banner, narrow and wide, and the bottom
// bars with four Chinese tabs, keep every text inside the window.
TEST_F(SkinPagesReview, SignInPagesAndBarsFitNarrowAndWideWindows)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    for (const auto& skin : kFiveSkins) {
        SCOPED_TRACE(skin.skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin.skin));
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(loadLogin(skin.module, skin.login, true));
        for (const QSize size : { QSize(400, 700), QSize(1280, 800) }) {
            resizeTo(size.width(), size.height());
            expectInsideWidth(size.width());
            grab(QStringLiteral("review-login-%1-%2").arg(QLatin1String(skin.skin)).arg(size.width()));
        }
        root.reset();
        // Classic has a null nav, so its round ends after the sign-in page.
        if (!skin.nav)
            continue;
        ASSERT_NO_FATAL_FAILURE(loadNav(skin.module, skin.nav, true));
        for (const int width : { 400, 1280 }) {
            resizeTo(width, 120);
            expectInsideWidth(width);
            grab(QStringLiteral("review-nav-%1-%2").arg(QLatin1String(skin.skin)).arg(width));
        }
        root.reset();
    }
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

} // namespace
} // namespace kestivo::test
