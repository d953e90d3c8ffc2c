#include "ui/ios_icons.h"

#include <iterator>

namespace kestivo {

namespace {

struct GlyphPoint {
    const char16_t* name;
    char32_t codePoint;
};

// Each glyph is drawn by the Material Design Icons picture closest to it.
constexpr GlyphPoint kGlyphs[] = {
#include "ui/ios_glyphs.inc"
};

struct IconPair {
    const char16_t* standard;
    IconForm form;
    const char16_t* glyph;
};

constexpr IconPair kPairs[] = {
#include "ui/ios_icon_pairs.inc"
};

IconData glyphData(char32_t codePoint)
{
    return IconData { codePoint, kIosGlyphFamily, IconForm::filled, false };
}

} // namespace

qsizetype iosIconPairCount()
{
    return static_cast<qsizetype>(std::size(kPairs));
}

std::optional<IconData> iosGlyph(QStringView name)
{
    for (const auto& g : kGlyphs) {
        if (QStringView(g.name) == name)
            return glyphData(g.codePoint);
    }
    return std::nullopt;
}

QString iosGlyphName(const IconData& glyph)
{
    if (glyph.family != kIosGlyphFamily)
        return {};
    for (const auto& g : kGlyphs) {
        if (glyphData(g.codePoint) == glyph)
            return QString::fromUtf16(g.name);
    }
    return {};
}

const QHash<IconData, IconData>& kIosIcons()
{
    static const QHash<IconData, IconData> table = [] {
        QHash<IconData, IconData> built;
        built.reserve(static_cast<qsizetype>(std::size(kPairs)));
        for (const auto& pair : kPairs) {
            const auto key = standardIcon(QStringView(pair.standard), pair.form);
            const auto glyph = iosGlyph(QStringView(pair.glyph));
            // Every name of the literal is known to both fonts; the test of the
            // map checks the count.
            if (key && glyph)
                built.insert(*key, *glyph);
        }
        return built;
    }();
    return table;
}

} // namespace kestivo
