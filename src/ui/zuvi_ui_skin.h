#pragma once

// The skin contract. Exactly one of six skins is active, chosen by the build;
// pages ask it for colours and for the QML component of each large slot
// (sign-in page, home body, navigation bar, …) and draw their own default
// where it answers none. Pages never test which skin is active.

#include "ui/flat_theme.h"
#include "ui/icon_data.h"
#include "ui/zuvi_palette.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestivo {

/// The parts of a settings-row kit, each a QML component. A row has the
/// properties `leading` and `trailing` (Component or null), `title`,
/// `subtitle` (text), `showsChevron` and `tappable` (bool) and the signal
/// `tapped()`; a header `title` and `actions` (list of component URLs); a
/// group draws the card around `body` (an item whose children are the rows,
/// which it takes as its child) and, with `separated`, the hairlines between
/// the rows shown; a toggle shows `checked` without changing it and reports a
/// flip with the signal `toggled(bool)`.
enum class KitPart { row, header, group, toggle };

/// A settings-row kit: its icon map and its rows and sections, the skin's
/// QML.
class SkinKit {
public:
    virtual ~SkinKit() = default;
    /// The kit's replacement for a standard icon, none when it has none.
    virtual std::optional<IconData> mapIcon(const IconData& icon) const = 0;
    /// The kit's component for a part; empty: the default look draws it.
    virtual QUrl component(KitPart part) const
    {
        Q_UNUSED(part);
        return {};
    }
};

/// The status-bar look of a screen.
struct OverlayStyle {
    bool barDark = false;
    bool iconsLight = false;
    bool operator==(const OverlayStyle&) const = default;
};

/// The large operations of a skin, each a QML component a page hosts in a
/// Loader. modeControl: the home's proxy-mode control, with the property
/// `mode` ("rule", "global", "direct") and the signal `modeChosen(mode)`.
enum class SkinSlot { login, homeBody, mobileNav, proxiesView, usageSummary, modeControl };

class ZuviUiSkin {
public:
    virtual ~ZuviUiSkin() = default;

    virtual QString id() const = 0;
    /// Links and highlights of the sign-in page.
    virtual Argb accent(bool dark) const = 0;
    /// None: the tokens answer their classic fallbacks.
    virtual const ZuviPalette* palette(bool dark) const
    {
        Q_UNUSED(dark);
        return nullptr;
    }
    virtual const SkinKit* kit() const { return nullptr; }
    /// The theme the controls take for a base theme; none: the base theme
    /// unchanged, so the controls keep their own look.
    virtual std::optional<FlatTheme> theme(const BaseTheme& base) const
    {
        Q_UNUSED(base);
        return std::nullopt;
    }
    virtual Argb homeBackground(bool dark) const = 0;
    /// None: the home screen builds its own transparent style.
    virtual std::optional<OverlayStyle> homeOverlayStyle(bool dark) const
    {
        Q_UNUSED(dark);
        return std::nullopt;
    }
    /// themeSurface: the surface colour of the application theme's scheme.
    virtual Argb shellBackground(bool dark, Argb themeSurface) const
    {
        Q_UNUSED(themeSurface);
        return homeBackground(dark);
    }
    virtual bool darkOnly() const { return false; }
    /// The skin's component for a slot; empty: the caller draws its default.
    virtual QUrl component(SkinSlot slot) const
    {
        Q_UNUSED(slot);
        return {};
    }

    static OverlayStyle transparentStatusBar(bool dark) { return { dark, dark }; }
};

class ZuviUi {
public:
    /// The active skin: the build's id trimmed and lower-cased, the first of
    /// classic, orb, brand, plain, ios, aurora with that id, else classic.
    static const ZuviUiSkin& byId();
    /// The skin with an id, the same selection rule.
    static const ZuviUiSkin& select(const QString& id);
    /// Tests choose the skin; none returns to the build's id.
    static void overrideIdForTesting(std::optional<QString> id);
    /// Tests install a skin of their own; null returns to the selection.
    static void overrideSkinForTesting(const ZuviUiSkin* skin);
};

/// The active skin's replacement for a standard icon; the icon itself when
/// the skin has no kit or its map no entry.
IconData zuviIcon(const IconData& icon);
/// The same by text name (icon_data.h); an unknown name comes back unchanged.
QString zuviIcon(const QString& icon);

} // namespace kestivo
