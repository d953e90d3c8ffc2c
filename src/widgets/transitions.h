#pragma once

// The numbers behind the kit's transitions, computed here so the QML
// animations only bind them: the entrance and fade-and-scale curves, the
// container transform that grows a row into its page, and the sheets that
// come up from the bottom or slide in from the right edge.

#include "ui/page_curves.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// Tweens that each cover a share (weight) of an animation's run.
struct TweenSequence {
    struct Item {
        double from = 0, to = 0, weight = 1;
    };
    QList<Item> items;

    /// The value at animation value t (0 to 1).
    double at(double t) const;
    /// The same tweens with the weights in reverse order.
    TweenSequence flipped() const;
};

/// Where a container transform's animation runs and where it ran before:
/// reversed before it finished is an interruption.
enum class AnimationStatus { dismissed, forward, reverse, completed };

class ContainerTransform {
public:
    void statusChanged(AnimationStatus status);
    bool interrupted() const;

    /// The open page's opacity at animation value t.
    double openOpacity(double t) const;
    /// How far the rectangle has grown from the row to the page at t.
    double rectProgress(double t) const;
    /// The row's opacity (always full in the fade transform).
    static double closedOpacity() { return 1; }

private:
    bool flippedNow() const;

    std::optional<AnimationStatus> m_last, m_current;
};

/// Sheet geometry: widths of 600 and less take the bottom sheet.
enum class SheetType { bottomSheet, sideSheet, page };
SheetType sheetTypeFor(double viewWidth);
/// The side sheet's left edge at route animation value t (decelerated).
double sideSheetX(double layoutWidth, double sheetWidth, double t);
/// The barrier's alpha behind a side sheet at route animation value t.
double sideSheetBarrierAlpha(double t);

/// The container transform for QML: the host reports each status of its
/// animation and reads the page's opacity and the rectangle's progress. It
/// also holds the row the page grows from: the host draws the row inside the
/// transform and hides it in its own page (keeping its place) until the page
/// has shrunk back into it.
class ContainerTransformState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The row taking part in the transform; null when none or once it left.
    Q_PROPERTY(QQuickItem* source READ source NOTIFY sourceChanged FINAL)
    /// Where the row lies, in the host's coordinates.
    Q_PROPERTY(QRectF sourceRect READ sourceRect NOTIFY sourceChanged FINAL)

public:
    using QObject::QObject;
    /// 0 dismissed, 1 forward, 2 reverse, 3 completed. Dismissed gives the
    /// row back to its page.
    Q_INVOKABLE void setStatus(int status);
    Q_INVOKABLE double openOpacity(double t) const { return m_transform.openOpacity(t); }
    Q_INVOKABLE double rectProgress(double t) const { return m_transform.rectProgress(t); }

    /// The page starts growing out of `row`, measured in `host`; `fallback`
    /// (in window coordinates) when there is no row to measure.
    Q_INVOKABLE void takeSource(QQuickItem* row, const QRectF& fallback, QQuickItem* host);
    /// Measures the row again as the page closes (its page may have moved or
    /// changed meanwhile). A row no longer shown keeps the last rectangle
    /// and is no longer drawn.
    Q_INVOKABLE void measure(QQuickItem* host);

    QQuickItem* source() const { return m_source; }
    QRectF sourceRect() const { return m_sourceRect; }

Q_SIGNALS:
    void sourceChanged();

private:
    static bool shownIn(const QQuickItem* row, const QQuickItem* host);

    ContainerTransform m_transform;
    QPointer<QQuickItem> m_source;
    QRectF m_sourceRect;
};

class Transitions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int sideSheetOpenMs READ sideSheetOpenMs CONSTANT FINAL)
    Q_PROPERTY(int sideSheetCloseMs READ sideSheetCloseMs CONSTANT FINAL)
    Q_PROPERTY(qreal sideSheetMaxWidth READ sideSheetMaxWidth CONSTANT FINAL)

public:
    static Transitions* create(QQmlEngine*, QJSEngine*);

    int sideSheetOpenMs() const { return 300; }
    int sideSheetCloseMs() const { return 200; }
    qreal sideSheetMaxWidth() const { return 360; }

    /// Scale curve of the entrance: cubic (0, 0), (0.2, 1).
    Q_INVOKABLE double enterScaleCurve(double t) const;
    Q_INVOKABLE bool usesBottomSheet(double viewWidth) const;
    Q_INVOKABLE double sideSheetX(double layoutWidth, double sheetWidth, double t) const;
    Q_INVOKABLE double sideSheetBarrierAlpha(double t) const;
    /// The scale of a list entry lifted for reordering at drag progress t.
    Q_INVOKABLE double liftScale(double t) const;

private:
    Transitions() = default;
};

} // namespace kestivo
