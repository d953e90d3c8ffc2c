/*
 * Settles which brand colour applies and derives the colours that go with it. The user's choice
 * comes first, then the build's text if it parses, then the active skin's accent from ZuviColors.
 * The readable variants convert to HSL and move only the lightness, until the WCAG contrast
 * suffices or the lightness reaches its limit. The stored preference enters through
 * loadBrandColorSetting, and a changed user colour refreshes the theme.
 */
#include "ui/zuvi_brand.h"

#include "skin_build_config.h"
#include "state/preferences.h"
#include "ui/theme.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_ui_skin.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

namespace {

std::optional<Argb> g_user;
std::optional<QString> g_buildOverride;

constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kInk = 0xFF1B2140;

struct Hsl {
    double h = 0, s = 0, l = 0;
    Argb alpha = 0xFF;
};

// Hue comes out in degrees, saturation and lightness from 0 to 1; a grey keeps hue 0 and
// saturation 0. For 0xFF29C9F2 blue is largest, so the hue is 60 * ((41 - 201) / 201 + 4), about
// 192, and the lightness (242 + 41) / 510, about 0.55.
Hsl toHsl(Argb c)
{
    const double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
    const double maxC = std::max({ r, g, b }), minC = std::min({ r, g, b }), delta = maxC - minC;
    Hsl out;
    out.alpha = c >> 24;
    out.l = (maxC + minC) / 2;
    if (delta == 0)
        return out;
    if (maxC == r)
        out.h = 60 * std::fmod((g - b) / delta, 6);
    else if (maxC == g)
        out.h = 60 * ((b - r) / delta + 2);
    else
        out.h = 60 * ((r - g) / delta + 4);
    // fmod keeps the sign of its dividend: a red with more blue than green starts negative, so -30
    // becomes 330.
    if (out.h < 0)
        out.h += 360;
    out.s = out.l == 1.0 || out.l == 0.0 ? 0 : std::clamp(delta / (1 - std::abs(2 * out.l - 1)), 0.0, 1.0);
    return out;
}

Argb toArgb(const Hsl& hsl)
{
    const double chroma = (1 - std::abs(2 * hsl.l - 1)) * hsl.s;
    const double hp = hsl.h / 60;
    const double x = chroma * (1 - std::abs(std::fmod(hp, 2) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1)
        r = chroma, g = x;
    else if (hp < 2)
        r = x, g = chroma;
    else if (hp < 3)
        g = chroma, b = x;
    else if (hp < 4)
        g = x, b = chroma;
    else if (hp < 5)
        r = x, b = chroma;
    else
        r = chroma, b = x;
    const double m = hsl.l - chroma / 2;
    const auto channel = [m](double v) { return static_cast<Argb>(std::lround(std::clamp(v + m, 0.0, 1.0) * 255)); };
    return (hsl.alpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

} // namespace

std::optional<Argb> ZuviBrand::parse(const QString& text)
{
    QString rest = text.trimmed();
    if (const auto hash = rest.indexOf(u'#'); hash >= 0)
        rest.remove(hash, 1);
    if (rest.size() != 6)
        return std::nullopt;
    // ASCII only: digits of other scripts pass isDigit() but not the
    // conversion, which would give black.
    for (const QChar ch : rest) {
        const char16_t c = ch.toLower().unicode();
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f'))
            return std::nullopt;
    }
    return 0xFF000000u | rest.toUInt(nullptr, 16);
}

QString ZuviBrand::buildColorText()
{
    // An override that does not parse still replaces the build's text and acts as a build without
    // a brand colour.
    return g_buildOverride.value_or(QStringLiteral(KESTIVO_UI_BRAND_COLOR));
}

void ZuviBrand::overrideBuildColorForTesting(std::optional<QString> text)
{
    g_buildOverride = std::move(text);
}

std::optional<Argb> ZuviBrand::userColor()
{
    return g_user;
}

void ZuviBrand::setUserColor(std::optional<Argb> color)
{
    // An unchanged colour returns early and spares a theme refresh.
    if (g_user == color)
        return;
    g_user = color;
    Theme::instance()->refresh();
}

bool ZuviBrand::bakedIsCustom()
{
    return parse(buildColorText()).has_value();
}

bool ZuviBrand::isCustom()
{
    return g_user.has_value() || bakedIsCustom();
}

Argb ZuviBrand::bakedPrimary()
{
    return parse(buildColorText()).value_or(0xFF29C9F2);
}

Argb ZuviBrand::primary()
{
    if (g_user)
        return *g_user;
    if (const auto baked = parse(buildColorText()))
        return *baked;
    return ZuviColors::primary();
}

Argb ZuviBrand::secondary()
{
    return isCustom() ? derive(primary()) : ZuviColors::primary2();
}

Argb ZuviBrand::accentFor(bool dark)
{
    return dark ? readableOnDark(primary()) : onWhite();
}

double ZuviBrand::luminance(Argb c)
{
    const auto linear = [](Argb channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((c >> 16) & 0xFF) + 0.7152 * linear((c >> 8) & 0xFF) + 0.0722 * linear(c & 0xFF);
}

double ZuviBrand::contrast(Argb a, Argb b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the argument order does not matter; the result runs from
    // 1 for equal luminance to 1.05 / 0.05 = 21 for white and black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Argb ZuviBrand::onColor(Argb color)
{
    return contrast(kWhite, color) >= contrast(kInk, color) ? kWhite : kInk;
}

Argb ZuviBrand::derive(Argb color)
{
    Hsl hsl = toHsl(color);
    // Turns the hue back 20 degrees; adding 360 first keeps the result from going negative, so hue
    // 10 gives 350.
    hsl.h = std::fmod(hsl.h - 20 + 360, 360);
    hsl.l = std::clamp(hsl.l * 0.78, 0.18, 0.6);
    return toArgb(hsl);
}

Argb ZuviBrand::readableOnWhite(Argb color, std::optional<Argb> background, double minContrast)
{
    Hsl hsl = toHsl(color);
    if (!background) {
        // Without a background, luminance 0.3 is the limit because white then contrasts by (1 +
        // 0.05) / (0.3 + 0.05) = 3. minContrast is not used on this path.
        while (luminance(toArgb(hsl)) > 0.3 && hsl.l > 0.05)
            hsl.l = std::clamp(hsl.l - 0.03, 0.0, 1.0);
        return toArgb(hsl);
    }
    // Lightness 0 ends the loop, so the result can be black with the target still unmet.
    while (contrast(toArgb(hsl), *background) < minContrast && hsl.l > 0)
        hsl.l = std::clamp(hsl.l - 0.02, 0.0, 1.0);
    return toArgb(hsl);
}

Argb ZuviBrand::readableOnDark(Argb color, std::optional<Argb> background, double minContrast)
{
    const Argb against = background.value_or(0xFF0B1024);
    // minContrast counts only together with a background; without one the target is 3 against
    // 0xFF0B1024.
    const double target = background ? minContrast : 3;
    const double ceiling = background ? 1.0 : 0.95;
    const double step = background ? 0.02 : 0.03;
    Hsl hsl = toHsl(color);
    while (contrast(toArgb(hsl), against) < target && hsl.l < ceiling)
        hsl.l = std::clamp(hsl.l + step, 0.0, 1.0);
    return toArgb(hsl);
}

QString brandColorHex(Argb color)
{
    return QStringLiteral("%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

bool brandColorAdjustable()
{
    return ZuviUi::byId().id() != QLatin1String("classic");
}

bool skinPopupTinted()
{
    return brandColorAdjustable() && ZuviBrand::isCustom();
}

QCoro::Task<> loadBrandColorSetting(Preferences& preferences)
{
    if (!brandColorAdjustable())
        co_return;
    try {
        const auto stored = co_await preferences.getStringValue(kBrandColorKey);
        // A missing or unparseable value clears the user colour, while a read that throws skips
        // this assignment.
        ZuviBrand::setUserColor(ZuviBrand::parse(stored.value_or(QString())));
    } catch (...) {
        // An unreadable preference leaves the built-in colour, as when none is stored.
    }
}

} // namespace kestivo
