/*
 * Answers each colour and radius token from the active skin's palette, or from fixed classic
 * values when the skin has none. The palette is looked up on every call with the shared dark flag,
 * so a changed skin or flag shows at the next read. The translators at the end map fixed classic
 * values to these tokens, but only while the palette is flat; otherwise they return their
 * argument.
 */
#include "ui/zuvi_colors.h"

#include "ui/zuvi_ui_skin.h"

namespace kestivo {

namespace {

bool g_dark = false;

// The member pointer picks the field, so one lookup serves all colour tokens. A palette wins as a
// whole: a field it leaves at 0 comes back as transparent black, not as the light or dark
// fallback.
Argb token(Argb ZuviPalette::*field, Argb light, Argb dark)
{
    if (const auto* p = ZuviColors::palette())
        return p->*field;
    return g_dark ? dark : light;
}

double radius(double ZuviPalette::*field, double fallback)
{
    if (const auto* p = ZuviColors::palette())
        return p->*field;
    return fallback;
}

} // namespace

bool ZuviColors::dark()
{
    return g_dark;
}

void ZuviColors::setDark(bool dark)
{
    // Only stores the flag; nothing is notified here, so views that already read a token must be
    // made to read it again.
    g_dark = dark;
}

const ZuviPalette* ZuviColors::palette()
{
    return ZuviUi::byId().palette(g_dark);
}

// clang-format off
Argb ZuviColors::bgTop() { return token(&ZuviPalette::bgTop, 0xFFF4F7FE, 0xFF0B1120); }
Argb ZuviColors::bgBottom() { return token(&ZuviPalette::bgBottom, 0xFFE7EDF9, 0xFF060910); }
Argb ZuviColors::surface() { return token(&ZuviPalette::surface, 0xFFFFFFFF, 0xFF121A2B); }
Argb ZuviColors::surfaceAlt() { return token(&ZuviPalette::surfaceAlt, 0xFFF0F4FB, 0xFF19233A); }
Argb ZuviColors::border() { return token(&ZuviPalette::border, 0xFFE1E8F4, 0xFF223052); }
Argb ZuviColors::borderStrong() { return token(&ZuviPalette::borderStrong, 0xFFC9D5E8, 0xFF35486E); }
Argb ZuviColors::primary() { return token(&ZuviPalette::primary, 0xFF29C9F2, 0xFF29C9F2); }
Argb ZuviColors::primary2() { return token(&ZuviPalette::primary2, 0xFF7C5CFF, 0xFF7C5CFF); }
Argb ZuviColors::onPrimary() { return token(&ZuviPalette::onPrimary, 0xFF041019, 0xFF041019); }
Argb ZuviColors::primaryDark() { return token(&ZuviPalette::primaryDark, 0xFF1189B6, 0xFF45D6F5); }
Argb ZuviColors::success() { return token(&ZuviPalette::success, 0xFF12A150, 0xFF34D07F); }
Argb ZuviColors::warning() { return token(&ZuviPalette::warning, 0xFFC77700, 0xFFFF9F0A); }
Argb ZuviColors::danger() { return token(&ZuviPalette::danger, 0xFFD92D20, 0xFFF04438); }
Argb ZuviColors::textPrimary() { return token(&ZuviPalette::textPrimary, 0xFF0E1524, 0xFFF3F6FC); }
Argb ZuviColors::textSecondary() { return token(&ZuviPalette::textSecondary, 0xFF5A6379, 0xFF8B95A5); }
Argb ZuviColors::textDim() { return token(&ZuviPalette::textDim, 0xFF8A93A8, 0xFF5C6675); }
double ZuviRadius::card() { return radius(&ZuviPalette::radiusCard, 16); }
double ZuviRadius::field() { return radius(&ZuviPalette::radiusField, 14); }
double ZuviRadius::chip() { return radius(&ZuviPalette::radiusChip, 10); }
double ZuviRadius::button() { return radius(&ZuviPalette::radiusButton, 14); }
// clang-format on

Argb ZuviColors::cardOutline()
{
    // Tests the optional, not the colour, so an outline of 0 is used instead of falling through to
    // border().
    if (const auto* p = palette(); p && p->cardOutline)
        return *p->cardOutline;
    return border();
}

bool ZuviColors::flat()
{
    const auto* p = palette();
    return p && p->flat;
}

Argb zuviTone(Argb argb)
{
    if (!ZuviColors::flat())
        return argb;
    // Matches the whole value, alpha included: 0xFF1976D2 becomes the primary token, 0x801976D2
    // comes back unchanged.
    switch (argb) {
    case 0xFF1976D2:
    case 0xFF29C9F2:
    case 0xFF42A5F5:
        return ZuviColors::primary();
    case 0xFF7C5CFF:
        return ZuviColors::primary2();
    case 0xFF1A2138:
    case 0xFF1B2140:
        return ZuviColors::textPrimary();
    case 0xFF4CAF50:
        return ZuviColors::success();
    case 0xFFFF9800:
        return ZuviColors::warning();
    case 0xFFD32F2F:
    case 0xFFE53935:
        return ZuviColors::danger();
    case 0xFFE0E5EC:
    case 0xFFE1E8F4:
        return ZuviColors::border();
    case 0xFFF3F6FC:
    case 0xFFF5F5F5:
    case 0xFFF5F7FA:
        return ZuviColors::surfaceAlt();
    case 0xFFF4F7FE:
    case 0xFFFAFBFD:
        return ZuviColors::bgTop();
    default:
        return argb;
    }
}

double zuviR(double r)
{
    if (!ZuviColors::flat())
        return r;
    // The tests must run from the largest down, or the one for 6 would catch the bigger radii too.
    // On a flat skin 12 gives the button radius and 20 the card radius, while 4 stays 4.
    if (r >= 16)
        return ZuviRadius::card();
    if (r >= 8)
        return ZuviRadius::button();
    if (r >= 6)
        return ZuviRadius::chip();
    return r;
}

double zuviElev(double elevation)
{
    return ZuviColors::flat() ? 0 : elevation;
}

Argb zuviOutline(Argb argb)
{
    return ZuviColors::flat() ? ZuviColors::cardOutline() : argb;
}

} // namespace kestivo
