/*
 * Turns icon values into text names and back, and gives the character and font that draw them. A
 * prefix picks the family's own lookup, while unprefixed names go to one sorted table of standard
 * icons. To draw an icon a caller needs iconText and iconDrawingFamily together, since a TDIcons
 * glyph has both its code point and its family swapped for those of its picture.
 */
#include "ui/icon_data.h"

#include "ui/ios_icons.h"
#include "ui/skins/plain/td_icons.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace kestivo {

namespace {

struct NamedPoint {
    const char16_t* name;
    char32_t codePoint;
};

// Must stay sorted by name, because standardIcon does a binary search; an entry out of order could
// make known names look unknown.
constexpr NamedPoint kMaterialPoints[] = {
#include "ui/material_icon_points.inc"
};

// Filled has no entry, so a standard name without a suffix stands for the filled form in both
// directions.
constexpr std::array<std::pair<IconForm, QStringView>, 3> kFormSuffixes { {
    { IconForm::outlined, u"_outlined" },
    { IconForm::rounded, u"_rounded" },
    { IconForm::sharp, u"_sharp" },
} };

const QStringView kIosPrefix = u"ios:";
const QStringView kTdPrefix = u"td:";

} // namespace

// Hashes the same four fields that equality compares, so equal icons get equal hashes for a given
// seed.
size_t qHash(const IconData& icon, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<uint>(icon.codePoint), icon.family, static_cast<int>(icon.form),
                      icon.matchTextDirection);
}

std::optional<IconData> standardIcon(QStringView name, IconForm form)
{
    const auto* end = std::end(kMaterialPoints);
    const auto* found = std::lower_bound(std::begin(kMaterialPoints), end, name,
                                         [](const NamedPoint& p, QStringView n) { return QStringView(p.name) < n; });
    // The search gives the first name not below the wanted one, which for an unknown name is just
    // a neighbour or the end.
    if (found == end || QStringView(found->name) != name)
        return std::nullopt;
    return IconData { found->codePoint, kMaterialIconsFamily, form, false };
}

std::optional<IconData> iconFromName(QStringView name)
{
    if (name.startsWith(kIosPrefix))
        return iosGlyph(name.mid(kIosPrefix.size()));
    if (name.startsWith(kTdPrefix))
        return tdGlyph(name.mid(kTdPrefix.size()));
    // A name the font knows as it stands ("person_outline") is a filled icon
    // even when it ends like a form suffix.
    if (auto plain = standardIcon(name))
        return plain;
    for (const auto& [form, suffix] : kFormSuffixes) {
        // "home_outlined", when not itself in the table, is looked up as "home" in the outlined
        // form; an unknown stem gives none.
        if (name.endsWith(suffix))
            return standardIcon(name.chopped(suffix.size()), form);
    }
    return std::nullopt;
}

QString iconName(const IconData& icon)
{
    if (icon.family == kIosGlyphFamily) {
        const QString glyph = iosGlyphName(icon);
        return glyph.isEmpty() ? QString() : kIosPrefix.toString() + glyph;
    }
    if (icon.family == kTdIconsFamily) {
        const QString glyph = tdGlyphName(icon);
        return glyph.isEmpty() ? QString() : kTdPrefix.toString() + glyph;
    }
    if (icon.family != kMaterialIconsFamily)
        return {};
    // The table is ordered by name, not code point, hence the linear scan. Where names share a
    // code point the first one wins, and matchTextDirection is lost in the text.
    const auto* it = std::find_if(std::begin(kMaterialPoints), std::end(kMaterialPoints),
                                  [&](const NamedPoint& p) { return p.codePoint == icon.codePoint; });
    if (it == std::end(kMaterialPoints))
        return {};
    QString name = QString::fromUtf16(it->name);
    for (const auto& [form, suffix] : kFormSuffixes) {
        if (form == icon.form)
            name += suffix;
    }
    return name;
}

QString iconText(const IconData& icon)
{
    const char32_t point = icon.family == kTdIconsFamily ? tdGlyphDrawing(icon.codePoint) : icon.codePoint;
    return point ? QString::fromUcs4(&point, 1) : QString();
}

QString iconDrawingFamily(const IconData& icon)
{
    // The TDIcons glyphs are drawn with Material Design Icons pictures.
    return icon.family == kTdIconsFamily ? kIosGlyphFamily : icon.family;
}

} // namespace kestivo
