/*
 * Loads the same column of controls once for each of four skin ids and checks what they draw. The
 * order matters: the id is overridden, Theme is refreshed to match it, and only then is the page
 * loaded. The test reads colours, radii and sizes through QML properties by name, and compares
 * them with the skin's control theme, or with the controls' own look for the classic skin.
 */
#include "support/qt_printers.h"
#include "ui/skin_page_fixture.h"
#include "ui/theme.h"
#include "ui/zuvi_skins.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// The controls a flat skin's theme restyles, each named for the test.
constexpr const char* kControls = R"(
import QtQuick
import Kestivo.Ui
import Kestivo
Column {
    width: 360
    spacing: 8
    OutlinedField { objectName: "field"; width: 300; label: "Name" }
    CommonCheckBox { objectName: "unchecked"; text: "Off" }
    CommonCheckBox { objectName: "checked"; text: "On"; value: true }
    CommonChip { objectName: "chip"; label: "Chip" }
    Button { objectName: "filled"; text: "OK" }
    MobileNavigationBar { objectName: "bar"; width: 360 }
}
)";

// The parameter is the skin id, so every skin runs as a separate test with its own set up and
// page.
class ThemedControls : public SkinPageFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        SkinPageFixture::SetUp();
        // The id has to be in place before the refresh, because the control theme depends on it.
        ZuviUi::overrideIdForTesting(QString::fromLatin1(GetParam()));
        Theme::instance()->refresh();
    }
    void TearDown() override
    {
        SkinPageFixture::TearDown();
        // Theme is shared by all tests and would keep this skin's control theme, so it is
        // refreshed again once the override is gone.
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->refresh();
    }
    static QColor colour(const QObject* object, const char* name = "color")
    {
        // An unknown property name yields an invalid colour, which equals no valid one, so a
        // misspelt name fails the comparison.
        return object->property(name).value<QColor>();
    }
    // A Rectangle's border is an object of its own, so its colour and width take a second lookup.
    static QObject* border(const QObject* rectangle) { return qvariant_cast<QObject*>(rectangle->property("border")); }
    /// The first child item (the drawn box) of a control's part.
    static QQuickItem* part(QQuickItem* control, const char* name)
    {
        // Takes the item held by the named property, such as "indicator" or "background". The
        // result is null if there is no such property, so callers check it before use.
        return qvariant_cast<QQuickItem*>(control->property(name));
    }
};

/// Under a flat skin the fields, check boxes, chips, filled buttons and the
/// bottom bar draw with the skin's theme; the classic skin has none and they
/// keep their own look.
TEST_P(ThemedControls, DrawWithTheSkinsThemeOrTheirOwnLook)
{
    const std::optional<FlatTheme>& theme = Theme::instance()->controlTheme();
    const bool themed = std::string_view(GetParam()) != "classic";
    // Guards the theme-> reads below: the themed branch is entered only when the optional holds a
    // value.
    ASSERT_EQ(theme.has_value(), themed);
    ASSERT_NO_FATAL_FAILURE(load(kControls));
    settle();
    // fromRgba keeps the alpha, which QColor's constructor from a QRgb ignores, so translucent
    // theme colours compare correctly.
    const auto argb = [](Argb value) { return QColor::fromRgba(value); };

    QQuickItem* field = find("field");
    ASSERT_TRUE(field);
    // The box is found by position, so it must stay the first child of the field.
    QQuickItem* box = field->childItems().front();
    QQuickItem* unchecked = part(find("unchecked"), "indicator");
    QQuickItem* checked = part(find("checked"), "indicator");
    QQuickItem* chip = part(find("chip"), "background");
    QQuickItem* filled = find("filled");
    QQuickItem* bar = find("bar");
    ASSERT_TRUE(unchecked && checked && chip && filled && bar);
    if (themed) {
        EXPECT_EQ(colour(box), argb(theme->input.fill));
        EXPECT_EQ(box->property("radius").toDouble(), theme->input.radius);
        EXPECT_EQ(colour(border(box)), argb(theme->input.border));
        EXPECT_EQ(unchecked->property("radius").toDouble(), 3.0);
        // Compared with a tolerance because 1.2 has no exact binary form.
        EXPECT_NEAR(border(unchecked)->property("width").toDouble(), 1.2, 1e-9);
        EXPECT_EQ(colour(border(unchecked)), argb(theme->checkbox.side));
        EXPECT_EQ(colour(checked), argb(theme->checkbox.fill));
        EXPECT_EQ(colour(chip), argb(theme->chip.background));
        EXPECT_EQ(chip->property("radius").toDouble(), theme->chip.radius);
        EXPECT_EQ(border(chip)->property("width").toDouble(), 0.0);
        // The theme sets minimums, and a longer label may make the button larger, so these are
        // lower bounds.
        EXPECT_GE(filled->height(), theme->filledButton.minHeight);
        EXPECT_GE(filled->width(), theme->filledButton.minWidth);
        EXPECT_EQ(filled->property("leftPadding").toDouble(), theme->filledButton.padH);
        // One more than the theme's height: a theme height of 56 would give a bar of 57.
        EXPECT_EQ(bar->height(), theme->navigationBar.height + 1);
    } else {
        EXPECT_EQ(colour(box), QColor(Qt::transparent));
        EXPECT_EQ(box->property("radius").toDouble(), 4.0);
        // A radius of half the width makes the classic box a circle, where the flat skins use a
        // corner of 3.
        EXPECT_EQ(unchecked->property("radius").toDouble(), unchecked->width() / 2);
        EXPECT_EQ(border(unchecked)->property("width").toDouble(), 2.0);
        EXPECT_EQ(colour(checked), Theme::instance()->primary());
        EXPECT_EQ(border(chip)->property("width").toDouble(), 1.0);
        EXPECT_EQ(filled->property("leftPadding").toDouble(), 10.0);
        EXPECT_EQ(bar->height(), 61.0);
    }
    // The id is part of the name, so the skins do not share one image name.
    grab(QStringLiteral("themed-controls-") + QString::fromLatin1(GetParam()));
}

// The generator puts the id in the test name in place of an index. GoogleTest accepts only
// letters, digits and underscores there, so a new id with a dash would need converting.
INSTANTIATE_TEST_SUITE_P(Skins, ThemedControls, ::testing::Values("classic", "plain", "ios", "aurora"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace kestivo::test
