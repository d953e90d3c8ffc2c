#pragma once

// The iOS skin's icon map: standard icons to iOS-style glyphs. Built once, on
// first use, from a literal of 208 pairs; one key (content copy) is listed
// twice with the same glyph, so the map holds 207 entries.

#include "ui/icon_data.h"

#include <QHash>

namespace kestivo {

/// Number of pairs in the literal the map is built from.
qsizetype iosIconPairCount();

/// Standard icon -> iOS-style glyph, by value.
const QHash<IconData, IconData>& kIosIcons();

/// An iOS-style glyph by its name ("house_fill"); none for an unknown name.
std::optional<IconData> iosGlyph(QStringView name);
/// The name of an iOS-style glyph; empty when it is none.
QString iosGlyphName(const IconData& glyph);

} // namespace kestivo
