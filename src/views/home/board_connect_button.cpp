/*
 * Supplies the state and the drawing of a round connect button. The model forwards presses to its
 * toggle and turns the toggle's change callback into one signal, on which QML reads both
 * properties again. The painter holds plain inputs, and each real change to one schedules a
 * repaint that computes the rings afresh from the progress, with no animation state of its own.
 */
#include "views/home/board_connect_button.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestivo {

namespace {

// Blends onto white and returns an opaque colour. At alpha 0.26 a channel of 100 becomes 26 +
// 188.7, rounded to 215.
QColor overWhite(const QColor& color, qreal alpha)
{
    const auto mix = [alpha](int c) { return static_cast<int>(std::lround(c * alpha + 255 * (1 - alpha))); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

// The dark stops stay translucent and let the background through; the light ones are already mixed
// with white and opaque.
std::array<QColor, 3> disconnectedDiscColors(bool isDark, const QColor& primary, const QColor& primary2)
{
    if (isDark)
        return { withAlpha(primary, 0.32), withAlpha(primary2, 0.16), withAlpha(primary, 0.03) };
    return { overWhite(primary, 0.26), overWhite(primary2, 0.12), QColor(Qt::white) };
}

QList<RippleRing> rippleRings(qreal progress, qreal minRadius, qreal maxRadius)
{
    QList<RippleRing> rings;
    const qreal span = std::max<qreal>(0, maxRadius - minRadius);
    if (span == 0)
        return rings;
    // At progress 0.5 the phases are 0.5, 0.83 and 0.17, with alphas of about 0.25, 0.08 and 0.42.
    // A ring is dropped from phase 0.96 on, just before it wraps back to the inner radius.
    for (int i = 0; i < 3; ++i) {
        const qreal phase = std::fmod(i / 3.0 + progress, 1.0);
        const qreal alpha = (1 - phase) * 0.5;
        if (alpha <= 0.02)
            continue;
        rings.append({ minRadius + span * phase, alpha });
    }
    return rings;
}

qreal rippleStrokeWidth(qreal width)
{
    // A width of 200 gives 2.4; 80 would give 0.96 and is raised to 1.2.
    return std::clamp(width * 0.012, 1.2, 3.0);
}

BoardConnectButtonModel::BoardConnectButtonModel(ConnectToggleDeps deps, QObject* parent)
    : QObject(parent)
    , m_toggle(std::move(deps))
{
    m_toggle.setOnChanged([this] { Q_EMIT changed(); });
}

void BoardConnectButtonModel::press()
{
    if (ready())
        m_toggle.handleSwitchStart();
}

QVariantList BoardConnectButtonModel::discColors(bool isDark, const QColor& primary, const QColor& primary2) const
{
    const auto stops = disconnectedDiscColors(isDark, primary, primary2);
    return { stops[0], stops[1], stops[2] };
}

RipplePainter::RipplePainter(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// Setting an equal value neither notifies nor repaints.
template <typename T> void RipplePainter::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
    update();
}

void RipplePainter::setProgress(qreal value)
{
    assign(m_progress, value);
}
void RipplePainter::setColor(const QColor& value)
{
    assign(m_color, value);
}
void RipplePainter::setMinRadius(qreal value)
{
    assign(m_minRadius, value);
}
void RipplePainter::setMaxRadius(qreal value)
{
    assign(m_maxRadius, value);
}

void RipplePainter::paint(QPainter* painter)
{
    const QPointF centre(width() / 2, height() / 2);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    for (const auto& ring : rippleRings(m_progress, m_minRadius, m_maxRadius)) {
        // Scaled by the colour's own alpha, so a translucent colour keeps its share.
        QPen pen(withAlpha(m_color, ring.alpha * m_color.alphaF()));
        pen.setWidthF(rippleStrokeWidth(width()));
        painter->setPen(pen);
        painter->drawEllipse(centre, ring.radius, ring.radius);
    }
}

} // namespace kestivo
