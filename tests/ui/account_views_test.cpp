/*
 * Loads one page holding the account widgets and checks how they react to theme, skin and input.
 * The page's tap counter lets button actions be read back from C++, and items are looked up by
 * object name. One test follows the classic look from light to dark on the same page, one drives
 * the logo fallback and the validators, and one swaps in a flat skin before loading. Each test
 * lets the view settle before it measures, because image loading and rendering need a running
 * event loop.
 */
#include "support/qml_view_fixture.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>

using namespace kestivo;
using namespace kestivo::test;

namespace {

/// A flat skin: every account view drops its gradient, glows and shadows.
class FlatAccountSkin : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("flat-account"); }
    Argb accent(bool) const override { return 0xFF007AFF; }
    Argb homeBackground(bool) const override { return 0xFFF2F2F7; }
    const ZuviPalette* palette(bool) const override { return &m_palette; }

private:
    // The palette is a member, filled once by a lambda called on the spot, so the pointer handed
    // out by palette() stays valid as long as the skin object lives. Fields not assigned here keep
    // the defaults of ZuviPalette.
    ZuviPalette m_palette = [] {
        ZuviPalette p;
        p.bgTop = 0xFFF2F2F7;
        p.bgBottom = 0xFFE5E5EA;
        p.surface = 0xFFFFFFFF;
        p.surfaceAlt = 0xFFFFFFFF;
        p.border = 0xFFC6C6C8;
        p.primary = 0xFF007AFF;
        p.primary2 = 0xFF5856D6;
        p.onPrimary = 0xFFFFFFFF;
        p.danger = 0xFFFF3B30;
        p.textPrimary = 0xFF000000;
        p.textSecondary = 0xFF3C3C43;
        p.textDim = 0xFF8E8E93;
        return p;
    }();
};

// Every account view once, with counters the tests read.
const QByteArray kAccountPage = R"(
ZuviBackground {
    id: page
    property int taps: 0
    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        ZuviLogo { objectName: "logo"; size: 66; anchors.horizontalCenter: parent.horizontalCenter }
        ZuviLogo { objectName: "logo-missing"; size: 62; imageSource: "qrc:/nothing/here.png"
                   anchors.horizontalCenter: parent.horizontalCenter }
        ZuviCircleLogo { size: 48; anchors.horizontalCenter: parent.horizontalCenter }
        ZuviTextField {
            objectName: "mail"; width: parent.width; hint: "Mail"; icon: "mail"
            validator: function(text) { return text.indexOf("@") < 0 ? "Not a mail address" : "" }
        }
        ZuviTextField {
            objectName: "password"; width: parent.width; hint: "Password"; text: "secret"; icon: "lock"; obscureText: true
        }
        ZuviPrimaryButton { objectName: "go"; width: parent.width; label: "Sign in"; iconName: "arrow_forward"
                            pressAction: function() { ++page.taps } }
        ZuviPrimaryButton { objectName: "busy"; width: parent.width; label: "Sign in"; loading: true
                            pressAction: function() { ++page.taps } }
        ZuviPrimaryButton { objectName: "idle"; width: parent.width; label: "Sign in" }
    }
}
)";

class AccountViews : public QmlViewFixture {
protected:
    // The expected warning is removed before the base tear-down runs, so the base sees only the
    // warnings that no test asked for.
    void TearDown() override
    {
        // The image loader reports the logo that is missing on purpose.
        warnings().removeIf([](const QString& w) { return w.contains(QLatin1String("qrc:/nothing/here.png")); });
        QmlViewFixture::TearDown();
    }
};

qreal glowOpacity(QQuickItem* glow)
{
    // A property that does not exist reads as an invalid variant and so as 0, which none of the
    // expected strengths match.
    return QQmlProperty::read(glow, QStringLiteral("glowOpacity")).toReal();
}

TEST_F(AccountViews, ClassicLookHasGlowsAtHalfStrengthWhenLightAndShadowsOnlyWhenEnabled)
{
    QQuickItem* page = load(kAccountPage);
    ASSERT_TRUE(page);
    settle(150);
    grab(QStringLiteral("account-views-classic-light"));
    QQuickItem* top = find("background-glow-top");
    QQuickItem* bottom = find("background-glow-bottom");
    ASSERT_TRUE(top && bottom);
    EXPECT_TRUE(top->isVisible());
    // These are half of the dark values checked further down: 0.22 gives 0.11 and 0.2 gives 0.1.
    EXPECT_NEAR(glowOpacity(top), 0.11, 1e-9);
    EXPECT_NEAR(glowOpacity(bottom), 0.1, 1e-9);
    // The glows sit off the corners: left -120, top -160; right and bottom
    // edges 140 and 180 past the page.
    EXPECT_DOUBLE_EQ(top->x(), -120);
    EXPECT_DOUBLE_EQ(top->y(), -160);
    EXPECT_DOUBLE_EQ(bottom->x() + bottom->width(), page->width() + 140);
    EXPECT_DOUBLE_EQ(bottom->y() + bottom->height(), page->height() + 180);

    // The page is not reloaded, so the same two glow items must pick up the new strengths through
    // their bindings.
    Theme::instance()->setDark(true);
    settle(50);
    EXPECT_NEAR(glowOpacity(top), 0.22, 1e-9);
    EXPECT_NEAR(glowOpacity(bottom), 0.2, 1e-9);
    grab(QStringLiteral("account-views-classic-dark"));

    // Enabled only with an action and while not loading; a loading button
    // shows the spinner, has no shadow and ignores taps.
    QQuickItem* go = find("go");
    QQuickItem* busy = find("busy");
    QQuickItem* idle = find("idle");
    ASSERT_TRUE(go && busy && idle);
    EXPECT_TRUE(go->isEnabled());
    EXPECT_FALSE(busy->isEnabled());
    EXPECT_FALSE(idle->isEnabled());
    // Looks only at the direct children of the button's background. The result is false both for a
    // hidden shadow and for one that was never created, so either way of dropping it passes.
    const auto shadowOf = [](QQuickItem* button) {
        auto* background = QQmlProperty::read(button, QStringLiteral("background")).value<QQuickItem*>();
        for (QQuickItem* child : background->childItems())
            if (child->objectName() == QLatin1String("primary-button-shadow"))
                return child->isVisible();
        return false;
    };
    EXPECT_TRUE(shadowOf(go));
    EXPECT_FALSE(shadowOf(busy));
    EXPECT_FALSE(shadowOf(idle));

    // The two disabled buttons are tapped first, while the counter must still be 0. The busy one
    // has an action that would raise it; the idle one has none. The tap on the enabled button then
    // shows that taps do reach the page.
    tap(busy);
    tap(idle);
    EXPECT_EQ(page->property("taps").toInt(), 0);
    tap(go);
    EXPECT_EQ(page->property("taps").toInt(), 1);
}

TEST_F(AccountViews, MissingLogoImageFallsBackAndTheValidatorShowsItsError)
{
    ASSERT_TRUE(load(kAccountPage));
    settle(150);
    EXPECT_FALSE(find("logo")->property("fallbackShown").toBool());
    EXPECT_TRUE(find("logo-missing")->property("fallbackShown").toBool());

    QQuickItem* mail = find("mail");
    // Without an "@" the validator's indexOf gives -1, so it returns its message; in the second
    // address the "@" is at index 7 and it returns an empty string, which must also clear the
    // earlier error.
    mail->setProperty("text", QStringLiteral("someone"));
    QVariant valid;
    // Functions written in QML take and return QVariant, so the return argument has to be declared
    // as one for the call to match.
    QMetaObject::invokeMethod(mail, "validate", Q_RETURN_ARG(QVariant, valid));
    EXPECT_FALSE(valid.toBool());
    EXPECT_EQ(mail->property("errorText").toString(), QStringLiteral("Not a mail address"));
    mail->setProperty("text", QStringLiteral("someone@example.org"));
    QVariant ok;
    QMetaObject::invokeMethod(mail, "validate", Q_RETURN_ARG(QVariant, ok));
    EXPECT_TRUE(ok.toBool());
    EXPECT_TRUE(mail->property("errorText").toString().isEmpty());
    // A field without a validator always passes.
    QVariant plain;
    QMetaObject::invokeMethod(find("password"), "validate", Q_RETURN_ARG(QVariant, plain));
    EXPECT_TRUE(plain.toBool());
}

TEST_F(AccountViews, FlatSkinDropsGradientGlowsAndShadows)
{
    // Static, so the address given to the override is still valid while the fixture tears down
    // after the test body.
    static const FlatAccountSkin skin;
    ZuviUi::overrideSkinForTesting(&skin);
    Theme::instance()->refresh();
    QQuickItem* page = load(kAccountPage);
    ASSERT_TRUE(page);
    settle(150);
    grab(QStringLiteral("account-views-flat"));

    EXPECT_FALSE(find("background-glow-top")->isVisible());
    EXPECT_FALSE(find("background-glow-bottom")->isVisible());
    // The null pointer stands for no gradient object at all; the page is then painted by its plain
    // colour, checked next.
    EXPECT_EQ(QQmlProperty::read(page, QStringLiteral("gradient")).value<QObject*>(), nullptr);
    EXPECT_EQ(page->property("color").value<QColor>(), QColor::fromRgba(0xFFF2F2F7));
    EXPECT_FALSE(find("logo-shadow")->isVisible());
}

} // namespace
