/*
 * Masks hosts and works out the picker's colours. nodeLineAccent() returns the theme's primary
 * colour untouched or sends the brand colour through nodeLineAccentFor(), which adjusts it to the
 * background and then to its own tint, mixed by blendOver().
 */
#include "views/proxies/node_line_style.h"

#include "models/node_line.h"
#include "ui/zuvi_brand.h"

#include <QColor>

namespace kestivo {

namespace {

constexpr double kMinContrast = 4.5;

Argb readable(Argb brand, Argb background, bool dark)
{
    return dark ? ZuviBrand::readableOnDark(brand, background, kMinContrast)
                : ZuviBrand::readableOnWhite(brand, background, kMinContrast);
}

} // namespace

QString maskNodeLineHost(const QString& host)
{
    if (isIpLiteral(host)) {
        // The colon is looked for first, as an IPv6 literal may also contain dots. "::1" has
        // nothing before its first colon and becomes ":***".
        const QChar separator = host.contains(QLatin1Char(':')) ? QLatin1Char(':') : QLatin1Char('.');
        return host.left(host.indexOf(separator)) + separator + QStringLiteral("***");
    }
    if (host.isEmpty())
        return QString();
    const qsizetype lastDot = host.lastIndexOf(QLatin1Char('.'));
    // A dot in first place gives no tail, so ".net" becomes ".***".
    const QString tail = lastDot > 0 ? host.mid(lastDot) : QString();
    // The first character counted as a code point, so a non-ASCII host is
    // never cut inside a surrogate pair.
    const qsizetype firstLength = host.at(0).isHighSurrogate() && host.size() > 1 ? 2 : 1;
    return host.left(firstLength) + QStringLiteral("***") + tail;
}

Argb blendOver(Argb color, double opacity, Argb background)
{
    const QColor c = QColor::fromRgba(color);
    const QColor b = QColor::fromRgba(background);
    const double a = std::clamp(opacity * c.alphaF(), 0.0, 1.0);
    // At opacity 0.5, an opaque 255 over 0 gives 127.5, which rounds to 128.
    auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(c.red(), b.red()), mix(c.green(), b.green()), mix(c.blue(), b.blue())).rgba();
}

Argb nodeLineTintedBackground(Argb accent, Argb background, double tint)
{
    return blendOver(accent, tint, background);
}

Argb nodeLineAccentFor(Argb brand, Argb background, bool dark, double tint)
{
    // A translucent background is flattened onto black or white first, so that contrast is
    // measured against an opaque colour.
    if (qAlpha(background) != 0xFF)
        background = blendOver(background, 1.0, dark ? 0xFF000000u : 0xFFFFFFFFu);
    Argb accent = readable(brand, background, dark);
    if (tint <= 0)
        return accent;
    // The tint is mixed from the accent, so a new accent also shifts the background it must stand
    // out from. Each round starts again from the brand colour against the latest tint; after 20
    // rounds the last accent is used as it is.
    for (int i = 0; i < 20; ++i) {
        const Argb tinted = nodeLineTintedBackground(accent, background, tint);
        if (ZuviBrand::contrast(accent, tinted) >= kMinContrast)
            break;
        accent = readable(brand, tinted, dark);
    }
    return accent;
}

Argb nodeLineAccent(Argb themePrimary, Argb background, bool dark, double tint)
{
    if (!ZuviBrand::userColor() && !ZuviBrand::bakedIsCustom())
        return themePrimary;
    return nodeLineAccentFor(ZuviBrand::primary(), background, dark, tint);
}

} // namespace kestivo
