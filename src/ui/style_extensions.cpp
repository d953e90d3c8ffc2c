/*
 * Derives colours and fonts by changing a copy, so the caller's value stays as it was. The opacity
 * steps replace the alpha a colour already has and do not multiply it; a half-transparent colour
 * passed to opacity80 becomes more opaque.
 */
#include "ui/style_extensions.h"

namespace kestivo::style {

namespace {

QColor withAlpha255(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

QColor opacity0(QColor color)
{
    return withAlpha255(color, 0);
}

QColor opacity10(QColor color)
{
    return withAlpha255(color, 15);
}

QColor opacity15(QColor color)
{
    return withAlpha255(color, 38);
}

QColor opacity60(QColor color)
{
    return withAlpha255(color, 153);
}

QColor opacity80(QColor color)
{
    return withAlpha255(color, 204);
}

QColor toLight(const QColor& color)
{
    return color.isValid() ? opacity80(color) : color;
}

QFont toBold(QFont font)
{
    font.setWeight(QFont::Bold);
    return font;
}

QFont toJetBrainsMono(QFont font)
{
    // Registering here means a caller needs no setup step before the family name can resolve.
    registerFontFamilies();
    font.setFamily(QStringLiteral("JetBrainsMono"));
    return font;
}

void registerFontFamilies()
{
    // The static's initialiser runs once per process, so later calls cost only a check.
    static const bool registered = [] {
        QFont::insertSubstitution(QStringLiteral("JetBrainsMono"), QStringLiteral("JetBrains Mono"));
        return true;
    }();
    (void)registered;
}

} // namespace kestivo::style
