#pragma once

// The plain skin's icon map: standard icons to glyphs of its TDIcons set.
// Built once, on first use, from a literal of 208 pairs; one key (content
// copy) is listed twice with the same glyph, so the map holds 207 entries.
// A glyph keeps its TDIcons code point as its identity and is drawn by the
// closest Material Design Icons picture.

#include "ui/icon_data.h"

#include <QHash>

namespace kestivo {

/// The family of the TDIcons glyphs.
inline const QString kTdIconsFamily = QStringLiteral("TDIcons");

/// Number of pairs in the literal the map is built from.
qsizetype tdIconPairCount();

/// Standard icon -> TDIcons glyph, by value.
const QHash<IconData, IconData>& kTdIcons();

/// A TDIcons glyph by its name ("shield_outline"); none for an unknown name.
std::optional<IconData> tdGlyph(QStringView name);
/// The name of a TDIcons glyph; empty when it is none.
QString tdGlyphName(const IconData& glyph);
/// The Material Design Icons code point that draws a TDIcons glyph; 0 for a
/// code point that is not one.
char32_t tdGlyphDrawing(char32_t codePoint);

} // namespace kestivo
