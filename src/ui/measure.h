#pragma once

// Text measuring for layouts that need a text's size before it is drawn:
// lays a string out with QTextLayout under the text scale, and keeps the
// one-line heights of the common text styles once measured.

#include <QFont>
#include <QHash>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kestivo {

class Measure {
public:
    /// textScale: the application's text-scale factor (0.8 to 1.4).
    explicit Measure(double textScale = 1.0, QFont baseFont = QFont());

    /// The size of text laid out in font (scaled), wrapped within maxWidth
    /// (unbounded when none) and cut to maxLines (all when none);
    /// right-to-left when rtl.
    QSizeF computeTextSize(const QString& text, const QFont& font, std::optional<double> maxWidth = std::nullopt,
                           std::optional<int> maxLines = std::nullopt, bool rtl = false) const;

    /// The height of "X" in the label-small (11), body-small (12),
    /// body-medium (14) and title-medium (16) styles; measured once per
    /// Measure.
    double labelSmallHeight();
    double bodySmallHeight();
    double bodyMediumHeight();
    double titleMediumHeight();

    double textScale() const { return m_textScale; }
    /// How many heights were measured (not read from the cache).
    int measurements() const { return m_measurements; }

private:
    double cachedHeight(const QString& key, double pixelSize, int weight);

    double m_textScale;
    QFont m_baseFont;
    QHash<QString, double> m_cache;
    int m_measurements = 0;
};

} // namespace kestivo
