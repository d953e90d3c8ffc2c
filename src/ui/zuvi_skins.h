#pragma once

// The six skins' small operations. Palettes, kits, icon maps and the QML of
// the large operations come with each skin.

#include "ui/flat_theme.h"
#include "ui/zuvi_ui_skin.h"

#include <memory>

namespace kestivo {

class ClassicUi : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("classic"); }
    Argb accent(bool dark) const override;
    Argb homeBackground(bool dark) const override { return dark ? 0xFF0B1120 : 0xFFF4F7FE; }
    Argb shellBackground(bool dark, Argb themeSurface) const override { return dark ? themeSurface : 0xFFFAFBFD; }
    QUrl component(SkinSlot slot) const override;
};

class OrbUi : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("orb"); }
    Argb accent(bool dark) const override;
    Argb homeBackground(bool dark) const override { return dark ? 0xFF1C2347 : 0xFFEAF1FF; }
    Argb shellBackground(bool dark, Argb) const override { return dark ? 0xFF0B1024 : 0xFFFFFFFF; }
    std::optional<OverlayStyle> homeOverlayStyle(bool dark) const override { return transparentStatusBar(dark); }
    QUrl component(SkinSlot slot) const override;
};

class BrandUi : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("brand"); }
    Argb accent(bool dark) const override;
    /// The brand field's first stop, 35 % towards black when dark.
    Argb homeBackground(bool dark) const override;
    Argb shellBackground(bool dark, Argb) const override { return dark ? 0xFF141A2E : 0xFFFFFFFF; }
    /// Light status-bar icons exactly when the ink on the brand field is
    /// white (skins/brand/brand_ui.cpp).
    std::optional<OverlayStyle> homeOverlayStyle(bool dark) const override;
    QUrl component(SkinSlot slot) const override;
};

/// The skins whose accent follows a custom brand colour made readable
/// against their own backgrounds.
class PlainUi : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("plain"); }
    Argb accent(bool dark) const override { return primaryFor(dark); }
    /// The last palette built is kept with its primary and dark flag; equal
    /// inputs give the same object (skins/plain/plain_ui.cpp).
    const ZuviPalette* palette(bool dark) const override { return sharedPalette(dark).get(); }
    const SkinKit* kit() const override;
    Argb homeBackground(bool dark) const override;
    Argb shellBackground(bool dark, Argb) const override;
    std::optional<OverlayStyle> homeOverlayStyle(bool dark) const override;
    QUrl component(SkinSlot slot) const override;
    static Argb primaryFor(bool dark);
    static Argb onPrimaryFor(bool dark);
    static std::shared_ptr<const ZuviPalette> sharedPalette(bool dark);
    /// The flat theme with the top bar on the page colour.
    std::optional<FlatTheme> theme(const BaseTheme& base) const override;
};

/// The shipped skin: grouped lists on a grey page, the system blue, iOS-style
/// glyphs (ios_ui.cpp).
class IosUi : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("ios"); }
    Argb accent(bool dark) const override { return primaryFor(dark); }
    /// The last palette built is kept with its primary and dark flag; equal
    /// inputs give the same object.
    const ZuviPalette* palette(bool dark) const override { return sharedPalette(dark).get(); }
    const SkinKit* kit() const override;
    Argb homeBackground(bool dark) const override;
    std::optional<OverlayStyle> homeOverlayStyle(bool dark) const override { return transparentStatusBar(dark); }
    QUrl component(SkinSlot slot) const override;
    static Argb primaryFor(bool dark);
    static Argb onPrimaryFor(bool dark);
    static std::shared_ptr<const ZuviPalette> sharedPalette(bool dark);
    /// The flat theme with the iOS buttons, switch, dialog, sheet, tab bar and
    /// app bar.
    std::optional<FlatTheme> theme(const BaseTheme& base) const override;
};

class AuroraUi : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("aurora"); }
    Argb accent(bool) const override { return primaryFor(); }
    /// Always the dark palette; one object per primary colour
    /// (skins/aurora/aurora_ui.cpp).
    const ZuviPalette* palette(bool) const override { return sharedPalette().get(); }
    Argb homeBackground(bool dark) const override;
    std::optional<OverlayStyle> homeOverlayStyle(bool) const override { return transparentStatusBar(true); }
    bool darkOnly() const override { return true; }
    QUrl component(SkinSlot slot) const override;
    static Argb primaryFor();
    static Argb onPrimaryFor();
    static std::shared_ptr<const ZuviPalette> sharedPalette();
    /// The flat theme, dark whatever the base's brightness.
    std::optional<FlatTheme> theme(const BaseTheme& base) const override;
};

} // namespace kestivo
