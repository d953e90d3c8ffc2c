#pragma once

// A soft shadow or glow around a rounded rectangle, drawn from one small
// image cut in nine: solid over the item, fading out over `glowRadius`
// beyond its edges. It takes no shader and no effect plugin, so the software
// renderer draws it as it draws any image, and it is made again only when
// its size, radii or colour change.

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// How far beyond the item's edges the shadow fades out.
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY glowRadiusChanged FINAL)
    /// The part of the fade, from 0 to 1, that stays solid.
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY spreadChanged FINAL)
    /// The corner radius of the shadow's outer edge.
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    qreal glowRadius() const { return m_glowRadius; }
    void setGlowRadius(qreal radius);
    qreal spread() const { return m_spread; }
    void setSpread(qreal spread);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    /// The nine-slice image for these values at this pixel ratio: the
    /// corners are `corner` logical pixels square, the middle one pixel.
    static QImage sliceImage(qreal glowRadius, qreal innerRadius, qreal spread, const QColor& color, qreal ratio);

Q_SIGNALS:
    void glowRadiusChanged();
    void spreadChanged();
    void cornerRadiusChanged();
    void colorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& next, const QRectF& last) override;

private:
    void changed();

    qreal m_glowRadius = 0;
    qreal m_spread = 0;
    qreal m_cornerRadius = 0;
    QColor m_color = Qt::black;
    bool m_imageDirty = true;
};

} // namespace kestivo
