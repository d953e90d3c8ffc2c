/*
 * Evaluates easing curves made of cubic Bezier segments joined end to end, the first starting at
 * (0, 0). transform finds the segment that covers t, solves its x for the curve parameter and
 * returns the y there. A segment stores its two control points and its end, so its start has to be
 * taken from the segment before it.
 */
#include "ui/page_curves.h"

#include <QQmlEngine>

#include <cmath>

namespace kestivo {

namespace {

double bezier(double p0, double p1, double p2, double p3, double s)
{
    const double u = 1 - s;
    return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
}

} // namespace

double BezierCurve::transform(double t) const
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    double startX = 0, startY = 0;
    for (const auto& seg : segments) {
        // On fastOutSlowIn, t = 0.198 still falls in the first segment and gives about 0.541,
        // while t = 0.5 falls in the second. The address test lets the last segment take whatever
        // is left.
        if (t <= seg.endX || &seg == &segments.last()) {
            // Solve x(s) = t by bisection; x is monotonic on each segment.
            double lo = 0, hi = 1, s = 0.5;
            for (int i = 0; i < 60; ++i) {
                s = (lo + hi) / 2;
                if (bezier(startX, seg.c1x, seg.c2x, seg.endX, s) < t)
                    lo = s;
                else
                    hi = s;
            }
            return bezier(startY, seg.c1y, seg.c2y, seg.endY, s);
        }
        startX = seg.endX;
        startY = seg.endY;
    }
    // Reached only by a curve without segments.
    return 1;
}

BezierCurve BezierCurve::flipped() const
{
    // Mirror every point through (0.5, 0.5) and run the segments backwards.
    BezierCurve out;
    for (qsizetype i = segments.size() - 1; i >= 0; --i) {
        const auto& seg = segments[i];
        const double startX = i == 0 ? 0 : segments[i - 1].endX;
        const double startY = i == 0 ? 0 : segments[i - 1].endY;
        // The control points swap roles and the old start becomes the new end: linearToEaseOut
        // flipped gives 0.67, 0.03, 0.65, 0.09, 1, 1, the numbers of easeInToLinear.
        out.segments.append({ 1 - seg.c2x, 1 - seg.c2y, 1 - seg.c1x, 1 - seg.c1y, 1 - startX, 1 - startY });
    }
    return out;
}

QList<qreal> BezierCurve::splinePoints() const
{
    QList<qreal> points;
    for (const auto& seg : segments)
        points << seg.c1x << seg.c1y << seg.c2x << seg.c2y << seg.endX << seg.endY;
    return points;
}

BezierCurve BezierCurve::fastOutSlowIn()
{
    return { { { 0.056, 0.024, 0.108, 0.3085, 0.198, 0.541 }, { 0.3655, 1.0, 0.5465, 0.989, 1.0, 1.0 } } };
}

BezierCurve BezierCurve::linearToEaseOut()
{
    return { { { 0.35, 0.91, 0.33, 0.97, 1.0, 1.0 } } };
}

BezierCurve BezierCurve::easeInToLinear()
{
    return { { { 0.67, 0.03, 0.65, 0.09, 1.0, 1.0 } } };
}

PageCurves* PageCurves::create(QQmlEngine*, QJSEngine*)
{
    static auto* curves = new PageCurves();
    // The same instance serves each call, so C++ ownership is set to keep a QML engine from
    // deleting it.
    QQmlEngine::setObjectOwnership(curves, QQmlEngine::CppOwnership);
    return curves;
}

} // namespace kestivo
