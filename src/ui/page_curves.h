#pragma once

// The curves of the page transitions. On narrow windows a page slides in
// from the right edge while the covered page moves a third to the left; on
// wider ones pages fade. The curves are computed here and handed to QML as
// Bézier spline points (Easing.BezierSpline), already turned for the
// direction each animation runs in.

#include <QList>
#include <QObject>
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
    Q_PROPERTY(QList<qreal> pushEnter READ pushEnter CONSTANT FINAL)
    /// The covered page, from its place to a third to the left.
    Q_PROPERTY(QList<qreal> pushExit READ pushExit CONSTANT FINAL)
    /// The uncovered page coming back.
    Q_PROPERTY(QList<qreal> popEnter READ popEnter CONSTANT FINAL)
    /// The closing page leaving to the right.
    Q_PROPERTY(QList<qreal> popExit READ popExit CONSTANT FINAL)
    Q_PROPERTY(int openMs READ openMs CONSTANT FINAL)
    Q_PROPERTY(int slideCloseMs READ slideCloseMs CONSTANT FINAL)
    Q_PROPERTY(int fadeCloseMs READ fadeCloseMs CONSTANT FINAL)
    /// Windows up to this width slide; wider ones fade.
    Q_PROPERTY(qreal mobileMaxWidth READ mobileMaxWidth CONSTANT FINAL)

public:
    static PageCurves* create(QQmlEngine*, QJSEngine*);

    QList<qreal> pushEnter() const { return BezierCurve::fastOutSlowIn().splinePoints(); }
    QList<qreal> pushExit() const { return BezierCurve::linearToEaseOut().splinePoints(); }
    QList<qreal> popEnter() const { return BezierCurve::easeInToLinear().flipped().splinePoints(); }
    /// A reversed run of the flipped entering curve is the entering curve.
    QList<qreal> popExit() const { return BezierCurve::fastOutSlowIn().splinePoints(); }
    int openMs() const { return 300; }
    int slideCloseMs() const { return 500; }
    int fadeCloseMs() const { return 200; }
    qreal mobileMaxWidth() const { return 600; }
};

} // namespace kestivo
