#pragma once

// An icon is a value: a code point in an icon font, the font's family, the
// form it was asked in (filled, outlined, rounded, sharp) and whether it
// mirrors in right-to-left text. Two icons are the same icon exactly when all
// four agree, so icon maps compare by value.
//
// QML names icons by text: a standard icon by its ligature name with an
// optional form suffix ("home", "home_outlined", "power_settings_new_rounded"),
// an iOS-style glyph as "ios:" and its glyph name ("ios:house_fill"), a
// TDIcons glyph as "td:" and its name ("td:shield_outline").

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace kestivo {

enum class IconForm { filled, outlined, rounded, sharp };

struct IconData {
    char32_t codePoint = 0;
    QString family;
    IconForm form = IconForm::filled;
    bool matchTextDirection = false;

    bool operator==(const IconData&) const = default;
};

size_t qHash(const IconData& icon, size_t seed = 0) noexcept;

/// The family of the standard icons (Debian's fonts-material-design-icons-iconfont).
inline const QString kMaterialIconsFamily = QStringLiteral("Material Icons");
/// The family that draws the iOS-style glyphs (fonts-materialdesignicons-webfont).
inline const QString kIosGlyphFamily = QStringLiteral("Material Design Icons");

/// A standard icon by its ligature name and form; none for a name the font
/// does not know.
std::optional<IconData> standardIcon(QStringView name, IconForm form = IconForm::filled);

/// An icon from its text name (see above); none for an unknown name.
std::optional<IconData> iconFromName(QStringView name);
/// The text name of an icon; empty for an icon that has none.
QString iconName(const IconData& icon);

/// The character that draws the icon in its drawing family.
QString iconText(const IconData& icon);
/// The font that draws the icon.
QString iconDrawingFamily(const IconData& icon);

} // namespace kestivo
