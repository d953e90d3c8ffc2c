/*
 * Drives the models behind the about page and the brand colour dialog directly, without any view.
 * The about tests tap the header while moving the fixture's time forward, then read the toasts and
 * the shared developer mode state; others read the rows the model builds from its constructor
 * arguments and the core's version line. The dialog tests type or pick a colour, look at field,
 * preview and error, and then submit. A result is read only after a submit that succeeded.
 */
#include "views/tools_fixture.h"

#include "state/holders/dev_mode_notifier.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/zuvi_brand.h"
#include "views/tools/about_model.h"
#include "views/tools/brand_color_dialog_model.h"

using namespace kestivo;
using namespace kestivo::test;

namespace {

class AboutModelTest : public ToolsFixture {
protected:
    // Each call builds a new model with its own tap count, while services and holders belong to
    // the fixture and are shared within a test.
    std::unique_ptr<AboutModel> make(const QString& build = QStringLiteral("42"))
    {
        return std::make_unique<AboutModel>(services(), QStringLiteral("1.2.3"), build, QStringLiteral("Linux"),
                                            QStringLiteral("Debian GNU/Linux 12"));
    }
    // Read from the holder rather than from the model, so the test sees the state that other
    // readers of the provider get.
    bool devMode() { return holders->get(devModeProvider).state(); }
};

TEST_F(AboutModelTest, SevenQuickTapsTurnDeveloperModeOn)
{
    auto about = make();
    for (int i = 0; i < 7; ++i) {
        about->tapHeader();
        advance(2000); // exactly two seconds still continues the series
    }
    // The first three taps are silent. The fourth announces 7 - 4 = 3 more, and the seventh
    // switches the mode on.
    EXPECT_EQ(toasts,
              (QStringList { "Tap 3 more times to enable developer mode", "Tap 2 more times to enable developer mode",
                             "Tap 1 more time to enable developer mode", "Developer mode enabled" }));
    EXPECT_TRUE(devMode());

    toasts.clear();
    // Nine taps would be enough for a whole second series, so neither a countdown nor a second
    // enabling may appear.
    for (int i = 0; i < 9; ++i)
        about->tapHeader();
    EXPECT_TRUE(toasts.isEmpty()) << "nothing once developer mode is on";
}

TEST_F(AboutModelTest, APauseOverTwoSecondsStartsTheCountAgain)
{
    auto about = make();
    for (int i = 0; i < 5; ++i)
        about->tapHeader();
    // One millisecond over the limit. The five taps before it are forgotten and the next one
    // counts as the first.
    advance(2001);
    about->tapHeader();
    EXPECT_EQ(about->tapCount(), 1);
    for (int i = 0; i < 5; ++i)
        about->tapHeader();
    // Eleven taps so far, but only six since the pause; the next is the seventh.
    EXPECT_FALSE(devMode());
    about->tapHeader();
    EXPECT_TRUE(devMode());
}

TEST_F(AboutModelTest, VersionAndRuntimeRows)
{
    EXPECT_EQ(make()->versionText(), QStringLiteral("v1.2.3 (42)"));
    // An empty build number drops the brackets as well.
    EXPECT_EQ(make(QString())->versionText(), QStringLiteral("v1.2.3"));
    // Sections and rows are found by position, so reordering them in the model means changing
    // these indexes too.
    const QVariantList runtime = make()->sections().at(1).toMap().value(QStringLiteral("rows")).toList();
    EXPECT_EQ(runtime.at(0).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("Linux"));
    EXPECT_EQ(runtime.at(1).toMap().value(QStringLiteral("lines")).toInt(), 2);
    EXPECT_EQ(AboutModel::platformName(QStringLiteral("linux")), QStringLiteral("Linux"));
    EXPECT_EQ(AboutModel::platformName(QStringLiteral("winnt")), QStringLiteral("Windows"));
}

TEST_F(AboutModelTest, TheCoreRowsNameTheCoreTheClientRuns)
{
    // The name is what stands before the version, plus a bracketed ending if there is one. The
    // version need not start with a v, and platform, compiler and build date are left out.
    const struct {
        const char* line;
        const char* name; // none: not a shape to read a name from
        const char* version;
    } lines[] {
        { "Mihomo Meta zuvi-sim-1.0.0 linux amd64 (ZuviCore stand-in)", "Mihomo Meta (ZuviCore stand-in)",
          "zuvi-sim-1.0.0" },
        { "Mihomo Meta v1.19.0 linux amd64 with go1.23.4 Fri Oct  4 08:00:00 UTC 2024", "Mihomo Meta", "v1.19.0" },
        { "Clash v1.18.0 Windows amd64", "Clash", "v1.18.0" },
        { "panic: runtime error", nullptr, nullptr },
        { "", nullptr, nullptr },
    };
    for (const auto& l : lines) {
        const auto identity = AboutModel::coreIdentityOf(QString::fromLatin1(l.line));
        ASSERT_EQ(identity.has_value(), l.name != nullptr) << l.line;
        if (identity) {
            EXPECT_EQ(identity->name, QString::fromLatin1(l.name)) << l.line;
            EXPECT_EQ(identity->version, QString::fromLatin1(l.version)) << l.line;
        }
    }
    // A hundred thousand letters ahead of the version must give no identity, rather than a huge
    // name.
    EXPECT_FALSE(AboutModel::coreIdentityOf(QString(100000, u'a') + QStringLiteral(" v1 linux")))
        << "read within its bound";

    // Values of the first section in row order, so the comparisons below also fix the order of the
    // rows.
    const auto coreValues = [](const AboutModel& model) {
        QStringList values;
        for (const QVariant& r : model.sections().at(0).toMap().value(QStringLiteral("rows")).toList())
            values << r.toMap().value(QStringLiteral("value")).toString();
        return values;
    };
    auto answering = services();
    std::optional<QString> answer = QStringLiteral("Mihomo Meta v1.19.0 linux amd64 with go1.23.4");
    // The answer is captured by reference, so a later change to it reaches models built from the
    // same services. The task finishes without suspending, which lets the rows be read straight
    // after construction.
    answering.coreVersionLine = [&answer]() -> QCoro::Task<std::optional<QString>> { co_return answer; };
    AboutModel asked(answering, QStringLiteral("1.2.3"), {}, QStringLiteral("Linux"), {});
    // The third row is filled only when a core has identified itself; without an answer it reads
    // unknown like the other two.
    EXPECT_EQ(coreValues(asked), (QStringList { "Mihomo Meta", "v1.19.0", "Clash.Meta (clash.meta)" }));

    // A core that gives no line is named by nobody.
    answer.reset();
    AboutModel silent(answering, QStringLiteral("1.2.3"), {}, QStringLiteral("Linux"), {});
    EXPECT_EQ(coreValues(silent), (QStringList { "Unknown", "Unknown", "Unknown" }));
    EXPECT_EQ(coreValues(*make()), (QStringList { "Unknown", "Unknown", "Unknown" })) << "no core to ask";
}

class BrandDialogTest : public ToolsFixture { };

// Counts over all swatches, the default one included, so 0 means that not even the default is
// marked.
int selectedSwatches(const BrandColorDialogModel& model)
{
    int n = 0;
    for (const QVariant& s : model.swatches())
        n += s.toMap().value(QStringLiteral("selected")).toBool() ? 1 : 0;
    return n;
}

TEST_F(BrandDialogTest, WithoutAUserColourTheDefaultIsChosen)
{
    // The arguments are the colour the dialog opens with, the build's own colour if it has one,
    // and whether the user had chosen a colour. With false, the opening colour must not appear in
    // the field as if it had been typed.
    BrandColorDialogModel model(0xFF123456, std::nullopt, false);
    EXPECT_TRUE(model.useDefault());
    EXPECT_TRUE(model.swatches().first().toMap().value(QStringLiteral("selected")).toBool());
    EXPECT_EQ(model.hexText(), QString());
    EXPECT_FALSE(model.hasCustom());
    EXPECT_TRUE(model.previewNeutral());
    EXPECT_EQ(model.previewText(), QStringLiteral("Default"));
    ASSERT_TRUE(model.submit());
    // An empty result is a real answer meaning the default: it gives a choice without a colour. A
    // dismissed dialog gives no choice at all, and callers need to tell the two apart.
    EXPECT_EQ(model.result(), QString());
    const auto choice = BrandColorChoice::fromAnswer(QVariant(model.result()));
    ASSERT_TRUE(choice);
    EXPECT_FALSE(choice->color);
    EXPECT_FALSE(BrandColorChoice::fromAnswer(std::nullopt)) << "a dismissal is no choice";
}

TEST_F(BrandDialogTest, AUserColourFillsTheFieldAndSelectsOnlyItsPreset)
{
    // This colour matches no preset, so the field is its only trace. The leading FF, the alpha
    // part, is not shown there.
    BrandColorDialogModel custom(0xFF123456, std::nullopt, true);
    EXPECT_EQ(custom.hexText(), QStringLiteral("123456"));
    EXPECT_EQ(selectedSwatches(custom), 0);
    EXPECT_TRUE(custom.hasCustom());

    BrandColorDialogModel preset(0xFF7C3AED, std::nullopt, true);
    EXPECT_EQ(selectedSwatches(preset), 1);
    // The default swatch comes first, so index 2 is the second preset.
    EXPECT_TRUE(preset.swatches().at(2).toMap().value(QStringLiteral("selected")).toBool());
}

TEST_F(BrandDialogTest, HexTyping)
{
    BrandColorDialogModel model(0xFF123456, std::nullopt, false);
    // A leading # and lower case are accepted; the result is upper case without the #.
    model.setHexText(QStringLiteral("#ff6a00"));
    EXPECT_EQ(model.errorText(), QString());
    EXPECT_EQ(model.previewText(), QStringLiteral("#FF6A00"));
    ASSERT_TRUE(model.submit());
    EXPECT_EQ(model.result(), QStringLiteral("FF6A00"));

    const QString invalid = QStringLiteral("Enter a 6-digit hex color, e.g. FF6A00");
    // Five digits: the error appears while typing, and submitting is refused as well.
    model.setHexText(QStringLiteral("FF6A0"));
    EXPECT_EQ(model.errorText(), invalid);
    EXPECT_FALSE(model.submit());
    model.setHexText(QString());
    EXPECT_EQ(model.errorText(), QString()) << "an empty field shows no error";
    // The refused submit is what makes the error appear for an empty field, so the check after it
    // depends on this call.
    EXPECT_FALSE(model.submit()) << "but Confirm still refuses";
    EXPECT_EQ(model.errorText(), invalid);

    // Picking a preset clears the error left by the refused submit and writes its hex value into
    // the field.
    model.pickPreset(0);
    EXPECT_EQ(model.errorText(), QString());
    EXPECT_EQ(model.hexText(), QStringLiteral("2563EB"));
    ASSERT_TRUE(model.submit());
    EXPECT_EQ(model.result(), QStringLiteral("2563EB"));

    model.pickDefault();
    EXPECT_TRUE(model.useDefault());
    EXPECT_EQ(model.hexText(), QString());
    EXPECT_EQ(model.picked(), 0xFF123456u) << "no build colour: back to the colour the dialog opened with";
}

TEST_F(BrandDialogTest, ABuildColourEqualToAPresetHidesThatPreset)
{
    // The build colour is already offered as the default, so its twin is left out: seven presets
    // remain, and with the default swatch that makes eight.
    BrandColorDialogModel model(0xFF16A34A, 0xFF16A34A, false);
    EXPECT_EQ(model.presetsShown().size(), 7);
    EXPECT_EQ(model.swatches().size(), 8);
    EXPECT_FALSE(model.previewNeutral());
    // Moves the colour away first, so that the last check proves the return to the default and not
    // just the starting value.
    model.pickPreset(0);
    model.pickDefault();
    EXPECT_EQ(model.picked(), 0xFF16A34Au);
}

} // namespace
