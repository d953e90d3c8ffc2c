/*
 * Gives QML one object for the current colours, radii, icons and control styles. Colours and radii
 * are read afresh from the shared palette and skin at each call, while the light and dark schemes
 * and the control theme are kept here. A change passes through setScheme or setDark to refresh(),
 * which drops the built control theme, raises the revision and emits changed(). The control theme
 * is then built again only when a style is next read.
 */
#include "ui/theme.h"

#include "ui/style_extensions.h"
#include "ui/tonal_scheme.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlEngine>

namespace kestivo {

Theme* Theme::instance()
{
    // Allocated and never deleted here, so it stays valid for code that still reads colours while
    // the process shuts down.
    static Theme* theme = new Theme();
    return theme;
}

// Until the application state answers, the scheme of the default seed.
Theme::Theme()
    : m_light(genColorScheme({ config_defaults::seedColor, Brightness::light, SchemeVariant::content }))
    , m_dark(genColorScheme({ config_defaults::seedColor, Brightness::dark, SchemeVariant::content }))
{ }

Theme* Theme::create(QQmlEngine*, QJSEngine*)
{
    auto* theme = instance();
    // Without this the engine would own the object and delete it on its own shutdown, leaving
    // instance() with a dangling pointer.
    QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
    return theme;
}

// Defines one getter per name in the colour list, each forwarding to the ZuviColors function of
// the same name. A name added to the list therefore needs a function there too.
#define KESTIVO_THEME_GETTER(name)                                                                                     \
    QColor Theme::name() const                                                                                         \
    {                                                                                                                  \
        return QColor::fromRgba(ZuviColors::name());                                                                   \
    }
KESTIVO_THEME_COLORS(KESTIVO_THEME_GETTER)
#undef KESTIVO_THEME_GETTER

bool Theme::dark() const
{
    return ZuviColors::dark();
}

bool Theme::flat() const
{
    return ZuviColors::flat();
}

qreal Theme::radiusCard() const
{
    return ZuviRadius::card();
}

qreal Theme::radiusField() const
{
    return ZuviRadius::field();
}

qreal Theme::radiusChip() const
{
    return ZuviRadius::chip();
}

qreal Theme::radiusButton() const
{
    return ZuviRadius::button();
}

QColor Theme::shellBackground() const
{
    // The skin is given the scheme's surface colour along with the brightness, so its answer can
    // depend on the current scheme.
    return QColor::fromRgba(ZuviUi::byId().shellBackground(dark(), scheme().surface));
}

QColor Theme::homeBackground() const
{
    return QColor::fromRgba(ZuviUi::byId().homeBackground(dark()));
}

QUrl Theme::mobileNavComponent() const
{
    const QUrl own = ZuviUi::byId().component(SkinSlot::mobileNav);
    // An empty URL means the skin has no bar of its own, and the common one is used.
    return own.isEmpty() ? QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Ui/MobileNavigationBar.qml")) : own;
}

QUrl Theme::modeControlComponent() const
{
    // Passed on even when empty, unlike the navigation bar, so the caller has to handle a skin
    // without this control.
    return ZuviUi::byId().component(SkinSlot::modeControl);
}

QColor Theme::onSurfaceVariant() const
{
    return QColor::fromRgba(scheme().onSurfaceVariant);
}

QColor Theme::inverseSurface() const
{
    return QColor::fromRgba(scheme().inverseSurface);
}

QColor Theme::onInverseSurface() const
{
    return QColor::fromRgba(scheme().onInverseSurface);
}

const ColorScheme& Theme::scheme() const
{
    return dark() ? m_dark : m_light;
}

void Theme::setScheme(Brightness brightness, const ColorScheme& scheme)
{
    ColorScheme& slot = brightness == Brightness::dark ? m_dark : m_light;
    // An equal scheme stops here, so setting the same one again does not make every binding run.
    if (slot == scheme)
        return;
    slot = scheme;
    // A scheme for the brightness not on show is stored without a signal. A new dark scheme that
    // arrives in light mode appears once setDark(true) switches over and refreshes.
    if ((brightness == Brightness::dark) == dark())
        refresh();
}

void Theme::setDark(bool dark)
{
    // A dark-only skin overrides the request: setDark(false) on one that is already dark changes
    // nothing and emits nothing.
    const bool flag = dark || ZuviUi::byId().darkOnly();
    if (flag == ZuviColors::dark())
        return;
    // The flag has to change before refresh(), because handlers of changed() read colours straight
    // away and would otherwise get the old ones.
    ZuviColors::setDark(flag);
    refresh();
}

void Theme::refresh()
{
    // Built again at the next read, from the scheme and palette now.
    m_themeSkin = nullptr;
    // Raised before the signal, so a binding woken by it already sees the new number.
    ++m_revision;
    Q_EMIT changed();
}

void Theme::buildControlTheme() const
{
    // Records the skin and brightness the theme is built for; controlTheme() compares against both
    // to tell whether it still fits.
    m_themeSkin = &ZuviUi::byId();
    m_themeDark = dark();
    // The result may be empty, when the skin leaves the controls to their default look, and that
    // answer is kept as well.
    m_controlTheme = m_themeSkin->theme(BaseTheme { scheme(), TextTheme {} });
}

const std::optional<FlatTheme>& Theme::controlTheme() const
{
    // The skin and the dark flag may be set without a refresh (tests do);
    // a brand change always refreshes.
    if (m_themeSkin != &ZuviUi::byId() || m_themeDark != dark())
        buildControlTheme();
    return m_controlTheme;
}

ThemeAppBarStyle Theme::appBar() const
{
    // The style getters from here to textSelection() share this pattern: fetch the theme, building
    // it if needed, and wrap it, or return a default-constructed style when the skin supplies
    // none.
    const auto& theme = controlTheme();
    return theme ? ThemeAppBarStyle(*theme) : ThemeAppBarStyle();
}

ThemeSwitchStyle Theme::switchStyle() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeSwitchStyle(*theme) : ThemeSwitchStyle();
}

ThemeButtonStyle Theme::filledButton() const
{
    // The three button kinds share one wrapper type, so each passes its own part of the theme and
    // not the whole.
    const auto& theme = controlTheme();
    return theme ? ThemeButtonStyle(theme->filledButton) : ThemeButtonStyle();
}

ThemeButtonStyle Theme::textButton() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeButtonStyle(theme->textButton) : ThemeButtonStyle();
}

ThemeDialogStyle Theme::dialog() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeDialogStyle(*theme) : ThemeDialogStyle();
}

ThemeProgressStyle Theme::progress() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeProgressStyle(*theme) : ThemeProgressStyle();
}

ThemeButtonStyle Theme::outlinedButton() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeButtonStyle(theme->outlinedButton) : ThemeButtonStyle();
}

ThemeInputStyle Theme::input() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeInputStyle(*theme) : ThemeInputStyle();
}

ThemeCheckboxStyle Theme::checkbox() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeCheckboxStyle(*theme) : ThemeCheckboxStyle();
}

ThemeChipStyle Theme::chip() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeChipStyle(*theme) : ThemeChipStyle();
}

ThemeSheetStyle Theme::bottomSheet() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeSheetStyle(*theme) : ThemeSheetStyle();
}

ThemeMenuStyle Theme::popupMenu() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeMenuStyle(*theme) : ThemeMenuStyle();
}

ThemeSnackStyle Theme::snackBar() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeSnackStyle(*theme) : ThemeSnackStyle();
}

ThemeTabBarStyle Theme::tabBar() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeTabBarStyle(*theme) : ThemeTabBarStyle();
}

ThemeNavBarStyle Theme::navigationBar() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeNavBarStyle(*theme) : ThemeNavBarStyle();
}

ThemeSliderStyle Theme::slider() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeSliderStyle(*theme) : ThemeSliderStyle();
}

ThemeTooltipStyle Theme::tooltip() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeTooltipStyle(*theme) : ThemeTooltipStyle();
}

ThemeSelectionStyle Theme::textSelection() const
{
    const auto& theme = controlTheme();
    return theme ? ThemeSelectionStyle(*theme) : ThemeSelectionStyle();
}

// The unnamed number is not used in the result. A binding passes the revision there, which makes
// QML evaluate the call again after a refresh; zuviShadow and zuviR take it for the same reason.
QColor Theme::zuviTone(const QColor& classic, int) const
{
    return QColor::fromRgba(kestivo::zuviTone(classic.rgba()));
}

QVariantList Theme::zuviShadow(const QVariantList& shadows, int) const
{
    return kestivo::zuviShadow(shadows);
}

qreal Theme::zuviR(qreal radius, int) const
{
    return kestivo::zuviR(radius);
}

QString Theme::zuviIcon(const QString& icon) const
{
    // The namespace is needed: without it the name would find this method, which takes the same
    // argument, and call itself without end. The style:: prefixes further down guard against the
    // same thing.
    return kestivo::zuviIcon(icon);
}

QString Theme::iconText(const QString& icon) const
{
    const auto data = iconFromName(icon);
    // A name that is not a known icon comes back unchanged, so the caller shows the text itself.
    return data ? kestivo::iconText(*data) : icon;
}

QString Theme::iconFamily(const QString& icon) const
{
    const auto data = iconFromName(icon);
    // Must be used together with iconText() for the same name, as a code point only gives the
    // right picture in its own family. Unknown names get the Material family.
    return data ? iconDrawingFamily(*data) : kMaterialIconsFamily;
}

QColor Theme::opacity0(const QColor& color) const
{
    return style::opacity0(color);
}

QColor Theme::opacity10(const QColor& color) const
{
    return style::opacity10(color);
}

QColor Theme::opacity15(const QColor& color) const
{
    return style::opacity15(color);
}

QColor Theme::opacity60(const QColor& color) const
{
    return style::opacity60(color);
}

QColor Theme::opacity80(const QColor& color) const
{
    return style::opacity80(color);
}

QColor Theme::toLight(const QColor& color) const
{
    return style::toLight(color);
}

QFont Theme::toBold(const QFont& font) const
{
    return style::toBold(font);
}

QFont Theme::toJetBrainsMono(const QFont& font) const
{
    return style::toJetBrainsMono(font);
}

QColor Theme::withAlpha(const QColor& color, qreal alpha) const
{
    QColor out = color;
    // Takes a fraction from 0 to 1, where the opacity helpers use fixed steps out of 255, and
    // replaces the alpha the colour had.
    out.setAlphaF(static_cast<float>(alpha));
    return out;
}

} // namespace kestivo
