#pragma once

// The brand colour: the user's choice, else the build's, else the skin's own
// accent; and the colours derived from it (second accent, readable text on
// it, variants readable on light and dark backgrounds).

#include "ui/zuvi_palette.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestivo {

class Preferences;

class ZuviBrand {
public:
    /// " #29c9f2 " -> 0xFF29C9F2; anything but six hex digits after trimming
    /// and removing the first "#" -> none.
    static std::optional<Argb> parse(const QString& text);

    static bool isCustom();
    static bool bakedIsCustom();
    static Argb bakedPrimary();
    static Argb primary();
    static Argb secondary();
    static Argb onPrimary() { return onColor(primary()); }
    static Argb onWhite() { return readableOnWhite(primary()); }
    static Argb accentFor(bool dark);

    /// White or 0xFF1B2140, whichever contrasts more (white on a tie).
    static Argb onColor(Argb color);
    static double luminance(Argb color);
    static double contrast(Argb a, Argb b);
    static Argb derive(Argb color);
    static Argb readableOnWhite(Argb color, std::optional<Argb> background = std::nullopt, double minContrast = 3);
    static Argb readableOnDark(Argb color, std::optional<Argb> background = std::nullopt, double minContrast = 3);

    /// The process-wide user colour; written by loadBrandColorSetting and
    /// BrandColorNotifier only.
    static std::optional<Argb> userColor();
    static void setUserColor(std::optional<Argb> color);
    /// The build's colour text; tests replace it (none: the build's again).
    static QString buildColorText();
    static void overrideBuildColorForTesting(std::optional<QString> text);
};

/// "RRGGBB", upper case, zero-padded, alpha dropped.
QString brandColorHex(Argb color);
/// Every skin but classic takes a brand colour.
bool brandColorAdjustable();
/// Dialogs and sheets over the home take the brand tint: a skin that takes a
/// brand colour, with a custom one set (the user's or the build's).
bool skinPopupTinted();

inline const QString kBrandColorKey = QStringLiteral("brand_color_user_v1");

/// Reads the stored user colour (not under the classic skin). A failing read
/// leaves the user colour as it was.
QCoro::Task<> loadBrandColorSetting(Preferences& preferences);

} // namespace kestivo
