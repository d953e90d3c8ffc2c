#pragma once

// The curves of the page transitions. On narrow windows a page slides in
// from the right edge while the covered page moves a third to the left; on
// wider ones pages fade. The curves are computed here and handed to QML as
// Bézier spline points (Easing.BezierSpline), already turned for the
// direction each animation runs in.

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// A curve of cubic segments from (0, 0) to (1, 1), each given by its two
/// control points and its end point.
struct BezierCurve {
    struct Segment {
        double c1x, c1y, c2x, c2y, endX, endY;
    };
    QList<Segment> segments;

    double transform(double t) const;
    /// f'(t) = 1 - f(1 - t).
    BezierCurve flipped() const;
    /// The points of Easing.BezierSpline.
    QList<qreal> splinePoints() const;

    static BezierCurve fastOutSlowIn();
    static BezierCurve linearToEaseOut();
    static BezierCurve easeInToLinear();
};

class PageCurves : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// The entering page, from one width to the right to its place.
    Q_PROPERTY(QVariantList pushEnter READ pushEnter CONSTANT FINAL)
    /// The covered page, from its place to a third to the left.
    Q_PROPERTY(QVariantList pushExit READ pushExit CONSTANT FINAL)
    /// The uncovered page coming back.
    Q_PROPERTY(QVariantList popEnter READ popEnter CONSTANT FINAL)
    /// The closing page leaving to the right.
    Q_PROPERTY(QVariantList popExit READ popExit CONSTANT FINAL)
    /// The edge shadow fading in with an entering page, and out with a
    /// closing one.
    Q_PROPERTY(QVariantList shadowIn READ shadowIn CONSTANT FINAL)
    Q_PROPERTY(QVariantList shadowOut READ shadowOut CONSTANT FINAL)
    /// The edge shadow's strength at full progress.
    Q_PROPERTY(qreal shadowAlpha READ shadowAlpha CONSTANT FINAL)
    Q_PROPERTY(int openMs READ openMs CONSTANT FINAL)
    Q_PROPERTY(int slideCloseMs READ slideCloseMs CONSTANT FINAL)
    Q_PROPERTY(int fadeCloseMs READ fadeCloseMs CONSTANT FINAL)
    /// Windows up to this width slide; wider ones fade.
    Q_PROPERTY(qreal mobileMaxWidth READ mobileMaxWidth CONSTANT FINAL)

public:
    static PageCurves* create(QQmlEngine*, QJSEngine*);

    QVariantList pushEnter() const { return spline(BezierCurve::fastOutSlowIn()); }
    QVariantList pushExit() const { return spline(BezierCurve::linearToEaseOut()); }
    QVariantList popEnter() const { return spline(BezierCurve::easeInToLinear().flipped()); }
    /// A reversed run of the flipped entering curve is the entering curve.
    QVariantList popExit() const { return spline(BezierCurve::fastOutSlowIn()); }
    QVariantList shadowIn() const { return spline(BezierCurve::linearToEaseOut()); }
    QVariantList shadowOut() const { return spline(BezierCurve::linearToEaseOut().flipped()); }
    qreal shadowAlpha() const { return 0.02; }
    int openMs() const { return 300; }
    int slideCloseMs() const { return 500; }
    int fadeCloseMs() const { return 200; }
    qreal mobileMaxWidth() const { return 600; }

private:
    /// Easing.BezierSpline takes a list of numbers.
    static QVariantList spline(const BezierCurve& curve)
    {
        QVariantList points;
        for (const qreal p : curve.splinePoints())
            points.append(p);
        return points;
    }
};

} // namespace kestivo
