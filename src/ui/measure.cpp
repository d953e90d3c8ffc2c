/*
 * Lays text out line by line to learn its size without drawing it. computeTextSize scales the
 * given font and measures anew on each call, while the named heights go through cachedHeight,
 * which measures a single X once per key. Text scale and base font have no setter, so cached
 * heights stay valid.
 */
#include "ui/measure.h"

#include <QTextLayout>

#include <cmath>
#include <limits>

namespace kestivo {

Measure::Measure(double textScale, QFont baseFont)
    : m_textScale(textScale)
    , m_baseFont(std::move(baseFont))
{ }

QSizeF Measure::computeTextSize(const QString& text, const QFont& font, std::optional<double> maxWidth,
                                std::optional<int> maxLines, bool rtl) const
{
    QFont scaled = font;
    // pixelSize() is -1 for a font sized in points, which takes the other branch. Pixel sizes are
    // whole: 11 at scale 1.4 gives 15.4, rounded to 15.
    if (font.pixelSize() > 0)
        scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * m_textScale))));
    else
        scaled.setPointSizeF(font.pointSizeF() * m_textScale);
    QTextLayout layout(text, scaled);
    QTextOption option;
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(maxWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    const double width = maxWidth.value_or(std::numeric_limits<double>::max() / 4);
    double height = 0, widest = 0;
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line just created past the limit gets no position and adds nothing to the size.
        if (maxLines && lines >= *maxLines)
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout.endLayout();
    return { widest, height };
}

double Measure::cachedHeight(const QString& key, double pixelSize, int weight)
{
    // The key alone identifies an entry, so a key must keep the same size and weight in each call.
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    QFont font = m_baseFont;
    // Left unscaled, since computeTextSize applies the text scale; doing it here too would scale
    // twice.
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    ++m_measurements;
    const double height = computeTextSize(QStringLiteral("X"), font).height();
    m_cache.insert(key, height);
    return height;
}

double Measure::labelSmallHeight()
{
    return cachedHeight(QStringLiteral("labelSmallHeight"), 11, 500);
}

double Measure::bodySmallHeight()
{
    return cachedHeight(QStringLiteral("bodySmallHeight"), 12, 400);
}

double Measure::bodyMediumHeight()
{
    return cachedHeight(QStringLiteral("bodyMediumHeight"), 14, 400);
}

double Measure::titleMediumHeight()
{
    return cachedHeight(QStringLiteral("titleMediumHeight"), 16, 500);
}

} // namespace kestivo
