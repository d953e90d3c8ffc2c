/*
 * Turns an animation value t from 0 to 1 into opacities, positions and scales. The container
 * transform picks between a curve and its flipped form from the last two statuses, so the host
 * must report a status before it reads values for it. A separate QML object adds the source row
 * and its rectangle to that state, and the remaining functions depend on their arguments alone.
 */
#include "widgets/transitions.h"

#include "widgets/list_memory.h"

#include <QQmlEngine>

#include <algorithm>

namespace kestivo {

namespace {

BezierCurve cubic(double c1x, double c1y, double c2x, double c2y)
{
    return BezierCurve { { { c1x, c1y, c2x, c2y, 1, 1 } } };
}

const BezierCurve& decelerate()
{
    static const BezierCurve curve = cubic(0, 0, 0, 1);
    return curve;
}

const TweenSequence& openOpacitySequence()
{
    // Hidden for the first fifth, fading in over the second, full for the rest: t = 0.3 lies
    // halfway through the second tween and gives 0.5.
    static const TweenSequence sequence { { { 0, 0, 0.2 }, { 0, 1, 0.2 }, { 1, 1, 0.6 } } };
    return sequence;
}

const TweenSequence& openOpacityFlipped()
{
    // The weights become 0.6, 0.2, 0.2, so with t running from 1 down to 0 the page fades out
    // between 0.8 and 0.6, early in the closing run.
    static const TweenSequence sequence = openOpacitySequence().flipped();
    return sequence;
}

} // namespace

double TweenSequence::at(double t) const
{
    double total = 0;
    for (const Item& item : items)
        total += item.weight;
    // Without any weight there is no share to divide by, so the value is 0.
    if (items.isEmpty() || total <= 0)
        return 0;
    t = std::clamp(t, 0.0, 1.0);
    double start = 0;
    for (const Item& item : items) {
        const double end = start + item.weight / total;
        // The last tween is taken even when rounding leaves the summed shares just below 1.
        if (t <= end || &item == &items.last()) {
            // A tween of zero weight has no length to divide by and counts as finished.
            const double local = end > start ? (t - start) / (end - start) : 1;
            return item.from + (item.to - item.from) * std::clamp(local, 0.0, 1.0);
        }
        start = end;
    }
    return items.last().to;
}

TweenSequence TweenSequence::flipped() const
{
    TweenSequence out = *this;
    const qsizetype n = items.size();
    for (qsizetype i = 0; i < n; ++i)
        out.items[i].weight = items[n - 1 - i].weight;
    return out;
}

void ContainerTransform::statusChanged(AnimationStatus status)
{
    // Two statuses are remembered, so each change should be reported once: forward reported twice
    // would look like an interruption.
    m_last = m_current;
    m_current = status;
}

bool ContainerTransform::interrupted() const
{
    const auto moving = [](std::optional<AnimationStatus> s) {
        return s == AnimationStatus::forward || s == AnimationStatus::reverse;
    };
    return moving(m_last) && moving(m_current);
}

bool ContainerTransform::flippedNow() const
{
    // Closing after a completed opening uses the flipped curves. A reversal in mid-run keeps the
    // forward ones, so the value does not jump at the turn.
    return m_current == AnimationStatus::reverse && !interrupted();
}

double ContainerTransform::openOpacity(double t) const
{
    return (flippedNow() ? openOpacityFlipped() : openOpacitySequence()).at(t);
}

double ContainerTransform::rectProgress(double t) const
{
    static const BezierCurve curve = BezierCurve::fastOutSlowIn();
    static const BezierCurve reversed = curve.flipped();
    return (flippedNow() ? reversed : curve).transform(std::clamp(t, 0.0, 1.0));
}

SheetType sheetTypeFor(double viewWidth)
{
    return viewWidth <= 600 ? SheetType::bottomSheet : SheetType::sideSheet;
}

double sideSheetX(double layoutWidth, double sheetWidth, double t)
{
    // With a layout of 1000 and a sheet of 360, the edge moves from 1000, just out of view, to
    // 640.
    return layoutWidth - sheetWidth * decelerate().transform(std::clamp(t, 0.0, 1.0));
}

double sideSheetBarrierAlpha(double t)
{
    static const BezierCurve ease = cubic(0.25, 0.1, 0.25, 1.0);
    // The alpha ends at 138 / 255, about 0.54.
    return (0x8A / 255.0) * ease.transform(std::clamp(t, 0.0, 1.0));
}

void ContainerTransformState::setStatus(int status)
{
    // The numbers follow the order of the enum. Values outside it are clamped: -1 counts as
    // dismissed and 7 as completed.
    const auto next = static_cast<AnimationStatus>(std::clamp(status, 0, 3));
    m_transform.statusChanged(next);
    if (next == AnimationStatus::dismissed && m_source) {
        m_source = nullptr;
        Q_EMIT sourceChanged();
    }
}

void ContainerTransformState::takeSource(QQuickItem* row, const QRectF& fallback, QQuickItem* host)
{
    m_source = shownIn(row, host) ? row : nullptr;
    m_sourceRect = host ? host->mapRectFromScene(fallback) : fallback;
    // A source is set only when shownIn accepted the host, so the host is not null here.
    if (m_source)
        m_sourceRect = m_source->mapRectToItem(host, QRectF(0, 0, m_source->width(), m_source->height()));
    Q_EMIT sourceChanged();
}

void ContainerTransformState::measure(QQuickItem* host)
{
    if (!shownIn(m_source, host)) {
        if (m_source) {
            // The rectangle is left as it was, so the page still has a place to shrink to.
            m_source = nullptr;
            Q_EMIT sourceChanged();
        }
        return;
    }
    const QRectF rect = m_source->mapRectToItem(host, QRectF(0, 0, m_source->width(), m_source->height()));
    // An unchanged rectangle sends no signal, which spares the bindings.
    if (rect == m_sourceRect)
        return;
    m_sourceRect = rect;
    Q_EMIT sourceChanged();
}

bool ContainerTransformState::shownIn(const QQuickItem* row, const QQuickItem* host)
{
    // A row taken out of the scene, or out of the host's window, has no
    // place to grow from or shrink into.
    return row && host && row->window() && row->window() == host->window();
}

Transitions* Transitions::create(QQmlEngine*, QJSEngine*)
{
    static Transitions* instance = new Transitions;
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

double Transitions::enterScaleCurve(double t) const
{
    static const BezierCurve curve = cubic(0, 0, 0.2, 1);
    return curve.transform(std::clamp(t, 0.0, 1.0));
}

bool Transitions::usesBottomSheet(double viewWidth) const
{
    return sheetTypeFor(viewWidth) == SheetType::bottomSheet;
}

double Transitions::sideSheetX(double layoutWidth, double sheetWidth, double t) const
{
    return kestivo::sideSheetX(layoutWidth, sheetWidth, t);
}

double Transitions::sideSheetBarrierAlpha(double t) const
{
    return kestivo::sideSheetBarrierAlpha(t);
}

double Transitions::liftScale(double t) const
{
    return kestivo::liftScale(t);
}

} // namespace kestivo
