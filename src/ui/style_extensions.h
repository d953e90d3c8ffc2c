#pragma once

// Small derivations of colours and text styles that the pages share. The
// alpha steps are fixed values out of 255 (opacity10 is 15, not 26).

#include <QColor>
#include <QFont>

namespace kestivo::style {

QColor opacity0(QColor color);
QColor opacity10(QColor color);
QColor opacity15(QColor color);
QColor opacity60(QColor color);
QColor opacity80(QColor color);

/// A text colour made lighter (opacity80); a style without a colour (an
/// invalid one) stays as it is.
QColor toLight(const QColor& color);
QFont toBold(QFont font);
/// The project's monospaced family, "JetBrainsMono", which resolves to the
/// installed JetBrains Mono.
QFont toJetBrainsMono(QFont font);

/// Makes "JetBrainsMono" resolve to the installed family; idempotent.
void registerFontFamilies();

} // namespace kestivo::style
