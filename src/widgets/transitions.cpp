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
    static const TweenSequence sequence { { { 0, 0, 0.2 }, { 0, 1, 0.2 }, { 1, 1, 0.6 } } };
    return sequence;
}

const TweenSequence& openOpacityFlipped()
{
    static const TweenSequence sequence = openOpacitySequence().flipped();
    return sequence;
}

} // namespace

double TweenSequence::at(double t) const
{
    double total = 0;
    for (const Item& item : items)
        total += item.weight;
    if (items.isEmpty() || total <= 0)
        return 0;
    t = std::clamp(t, 0.0, 1.0);
    double start = 0;
    for (const Item& item : items) {
        const double end = start + item.weight / total;
        if (t <= end || &item == &items.last()) {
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
    return layoutWidth - sheetWidth * decelerate().transform(std::clamp(t, 0.0, 1.0));
}

double sideSheetBarrierAlpha(double t)
{
    static const BezierCurve ease = cubic(0.25, 0.1, 0.25, 1.0);
    return (0x8A / 255.0) * ease.transform(std::clamp(t, 0.0, 1.0));
}

void ContainerTransformState::setStatus(int status)
{
    m_transform.statusChanged(static_cast<AnimationStatus>(std::clamp(status, 0, 3)));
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
