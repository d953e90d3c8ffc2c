/*
 * Draws a soft shadow by stretching one small generated image over nine scene graph nodes. Setters
 * clamp and store a value, mark the image stale and ask for a repaint; updatePaintNode then
 * decides whether to redraw the image or just lay the slices out again. A resize alone normally
 * takes the second, cheaper path. Radii are logical pixels in the item and device pixels in the
 * image, with the window's pixel ratio converting between them.
 */
#include "soft_shadow.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

namespace kestivo {
namespace {

/// The falloff of a blur's edge, 1 at the start and 0 at the end.
qreal fade(qreal s)
{
    if (s >= 1)
        return 0;
    // The curve is a bell cut off at three standard deviations, where about 0.011 is left.
    // Subtracting that rest and rescaling makes it end at exactly 0, with no visible rim; halfway
    // out it gives about 0.32.
    static const qreal floor = std::exp(-4.5);
    return (std::exp(-4.5 * s * s) - floor) / (1 - floor);
}

/// Distance from p to a rounded rectangle centred on c: negative inside.
qreal roundedDistance(qreal px, qreal py, qreal c, qreal half, qreal radius)
{
    // qx and qy are measured from the centre of the nearest corner arc. When both are positive the
    // point faces the arc and the distance is diagonal; otherwise the nearer straight side
    // decides.
    const qreal qx = std::abs(px - c) - (half - radius);
    const qreal qy = std::abs(py - c) - (half - radius);
    const qreal outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// The values the current texture was drawn from. Rounding them to whole numbers keeps tiny changes
// in layout from forcing a new image.
struct Key {
    int glow = -1; // device pixels, rounded to a quarter
    int inner = -1;
    int spread = -1;
    QRgb color = 0;
    qreal ratio = 0;
    bool operator==(const Key&) const = default;
};

class ShadowNode : public QSGNode {
public:
    // The node alone owns the texture; the nine slices only borrow it and are told so when they
    // are created.
    ~ShadowNode() override { delete texture; }
    QSGTexture* texture = nullptr;
    QSGImageNode* slices[9] = {};
    Key key;
    int corner = 0; // device pixels
};

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void SoftShadow::setGlowRadius(qreal radius)
{
    radius = std::max<qreal>(0, radius);
    // qFuzzyCompare is useless when one side is 0, hence the 1 added to both.
    if (qFuzzyCompare(m_glowRadius + 1, radius + 1))
        return;
    m_glowRadius = radius;
    Q_EMIT glowRadiusChanged();
    changed();
}

void SoftShadow::setSpread(qreal spread)
{
    spread = std::clamp<qreal>(spread, 0, 1);
    if (qFuzzyCompare(m_spread + 1, spread + 1))
        return;
    m_spread = spread;
    Q_EMIT spreadChanged();
    changed();
}

void SoftShadow::setCornerRadius(qreal radius)
{
    radius = std::max<qreal>(0, radius);
    if (qFuzzyCompare(m_cornerRadius + 1, radius + 1))
        return;
    m_cornerRadius = radius;
    Q_EMIT cornerRadiusChanged();
    changed();
}

void SoftShadow::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    changed();
}

void SoftShadow::changed()
{
    m_imageDirty = true;
    update();
}

void SoftShadow::geometryChange(const QRectF& next, const QRectF& last)
{
    QQuickItem::geometryChange(next, last);
    // A move needs no work here, since the slices are placed relative to the item.
    if (next.size() != last.size())
        update();
}

QImage SoftShadow::sliceImage(qreal glowRadius, qreal innerRadius, qreal spread, const QColor& color, qreal ratio)
{
    const qreal glow = glowRadius * ratio;
    const qreal inner = innerRadius * ratio;
    // For a glow of 10 and an inner radius of 6 at ratio 1, the corner is 16 and the side 33: two
    // corners and one middle pixel to stretch.
    const int corner = int(std::ceil(glow + inner));
    const int side = 2 * corner + 1;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    const qreal centre = corner + 0.5;
    // The extra half on each side makes room for the middle pixel, so the solid shape is 2 * inner
    // + 1 pixels wide.
    const qreal half = inner + 0.5;
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const qreal d = roundedDistance(x + 0.5, y + 0.5, centre, half, inner);
            qreal alpha;
            if (glow <= 0) {
                // Without a glow only the edge is smoothed: a pixel whose centre lies on the
                // outline gets half the alpha.
                alpha = std::clamp<qreal>(0.5 - d, 0, 1);
            } else {
                const qreal t = std::max<qreal>(0, d) / glow;
                // With spread 0.2, a pixel at 0.6 of the glow is halfway through the fade. The
                // tiny lower bound avoids dividing by zero when spread is 1.
                alpha = t <= spread ? 1 : fade((t - spread) / std::max<qreal>(1e-6, 1 - spread));
            }
            const int a = int(std::lround(color.alphaF() * alpha * 255));
            // The image format stores colours already multiplied by alpha, so they must be written
            // that way.
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    return image;
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<ShadowNode*>(old);
    const qreal w = width();
    const qreal h = height();
    // The scene graph expects the old node to be deleted when null is returned in its place.
    if (w <= 0 || h <= 0 || m_color.alpha() == 0 || !window()) {
        delete node;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    // cornerRadius describes the outer edge, so the solid shape's radius is smaller by the glow.
    // The cap at half of each side makes opposite corners meet on a small item instead of
    // crossing.
    const qreal inner = std::min({ std::max<qreal>(0, m_cornerRadius - m_glowRadius), w / 2, h / 2 });
    const Key key { int(std::lround(m_glowRadius * ratio * 4)), int(std::lround(inner * ratio * 4)),
                    int(std::lround(m_spread * 1000)), m_color.rgba(), ratio };
    if (!node) {
        node = new ShadowNode;
        for (auto*& slice : node->slices) {
            slice = window()->createImageNode();
            slice->setFiltering(QSGTexture::Linear);
            slice->setOwnsTexture(false);
            node->appendChildNode(slice);
        }
    }
    if (!node->texture || m_imageDirty || !(node->key == key)) {
        // Drawn from the key's rounded radii, so the image matches the key it is stored under.
        const QImage image = sliceImage(key.glow / 4.0 / ratio, key.inner / 4.0 / ratio, m_spread, m_color, ratio);
        delete node->texture;
        node->texture = window()->createTextureFromImage(image);
        node->key = key;
        node->corner = (image.width() - 1) / 2;
        // The slices share the texture, so each must be pointed at the new one once the old is
        // deleted.
        for (auto* slice : node->slices)
            slice->setTexture(node->texture);
        m_imageDirty = false;
    }

    // The image's inner rectangle lies on the item; its corners reach out
    // by a little more than the glow (whole pixels).
    const qreal c = node->corner;
    const qreal innerPx = key.inner / 4.0;
    // With corner 16, inner radius 6 and ratio 1, reach is 10: the left corner runs from -10 to 6,
    // which is where the solid shape's own rounding ends.
    const qreal reach = (c - innerPx) / ratio;
    const qreal cornerSize = c / ratio;
    const qreal xs[] = { -reach, -reach + cornerSize, w + reach - cornerSize, w + reach };
    const qreal ys[] = { -reach, -reach + cornerSize, h + reach - cornerSize, h + reach };
    // The middle samples its one pixel away from its neighbours.
    const qreal us[] = { 0, c, c + 1, 2 * c + 1 };
    const qreal middle[] = { 0, c + 0.25, c + 0.75, 2 * c + 1 };
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            QSGImageNode* slice = node->slices[row * 3 + col];
            slice->setRect(QRectF(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1])));
            // With c at 16, the outer columns read 0 to 16 and 17 to 33, the middle one 16.25 to
            // 16.75. Rows work the same way.
            const qreal u0 = col == 1 ? middle[1] : us[col];
            const qreal u1 = col == 1 ? middle[2] : us[col + 1];
            const qreal v0 = row == 1 ? middle[1] : us[row];
            const qreal v1 = row == 1 ? middle[2] : us[row + 1];
            slice->setSourceRect(QRectF(QPointF(u0, v0), QPointF(u1, v1)));
        }
    }
    return node;
}

} // namespace kestivo
