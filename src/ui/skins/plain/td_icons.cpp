/*
 * Finds TDIcons glyphs by name or code point and builds the map from standard icons to them. The
 * two literal tables are joined by name: a pair holds a standard icon's name and form and a
 * glyph's name, and both sides are resolved to icon values when the map is first asked for. The
 * glyph lookups scan their table in order, so the first match wins.
 */
#include "ui/skins/plain/td_icons.h"

#include <iterator>

namespace kestivo {

namespace {

struct TdGlyph {
    const char16_t* name;
    char32_t codePoint;
    char32_t drawing;
};

constexpr TdGlyph kGlyphs[] = {
#include "ui/skins/plain/td_glyphs.inc"
};

struct TdPair {
    const char16_t* standard;
    IconForm form;
    const char16_t* glyph;
};

constexpr TdPair kPairs[] = {
#include "ui/skins/plain/td_icon_pairs.inc"
};

IconData glyphData(char32_t codePoint)
{
    return IconData { codePoint, kTdIconsFamily, IconForm::filled, false };
}

} // namespace

qsizetype tdIconPairCount()
{
    return static_cast<qsizetype>(std::size(kPairs));
}

std::optional<IconData> tdGlyph(QStringView name)
{
    for (const auto& g : kGlyphs) {
        if (QStringView(g.name) == name)
            return glyphData(g.codePoint);
    }
    return std::nullopt;
}

QString tdGlyphName(const IconData& glyph)
{
    // Tests each field that glyphData fixes, so an icon of another family that shares a code point
    // is not given a TDIcons name.
    if (glyph.family != kTdIconsFamily || glyph.form != IconForm::filled || glyph.matchTextDirection)
        return {};
    for (const auto& g : kGlyphs) {
        if (g.codePoint == glyph.codePoint)
            return QString::fromUtf16(g.name);
    }
    return {};
}

char32_t tdGlyphDrawing(char32_t codePoint)
{
    for (const auto& g : kGlyphs) {
        if (g.codePoint == codePoint)
            return g.drawing;
    }
    return 0;
}

const QHash<IconData, IconData>& kTdIcons()
{
    // Initialised once, even when several threads make the first call together; callers get a
    // reference to this one table.
    static const QHash<IconData, IconData> table = [] {
        QHash<IconData, IconData> built;
        built.reserve(static_cast<qsizetype>(std::size(kPairs)));
        for (const auto& pair : kPairs) {
            const auto key = standardIcon(QStringView(pair.standard), pair.form);
            const auto glyph = tdGlyph(QStringView(pair.glyph));
            // Every name of the literal is known to both sets; the test of the
            // map checks the count.
            if (key && glyph)
                built.insert(*key, *glyph);
        }
        return built;
    }();
    return table;
}

} // namespace kestivo
