#pragma once

// The classic skin's round power button: the connect toggle's state as the
// button draws it (on, ready), the press, and the rules of its look: the
// switched-off disc's gradient and the rings that grow around it while on.

#include "views/home/connect_toggle_mixin.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>

namespace kestivo {

/// The three gradient stops of the switched-off disc, centre outwards.
std::array<QColor, 3> disconnectedDiscColors(bool isDark, const QColor& primary, const QColor& primary2);

struct RippleRing {
    qreal radius = 0;
    qreal alpha = 0;
};

/// The rings at `progress` (0..1): three, a third of a period apart, growing
/// from minRadius to maxRadius and fading; faint ones are left out.
QList<RippleRing> rippleRings(qreal progress, qreal minRadius, qreal maxRadius);
/// 1.2% of the painted width, within 1.2 .. 3 pixels.
qreal rippleStrokeWidth(qreal width);

class BoardConnectButtonModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account home with the toggle's inputs")
    Q_PROPERTY(bool on READ on NOTIFY changed FINAL)
    /// While on it is always ready; while off only once initialised with a
    /// current profile.
    Q_PROPERTY(bool ready READ ready NOTIFY changed FINAL)

public:
    explicit BoardConnectButtonModel(ConnectToggleDeps deps, QObject* parent = nullptr);

    bool on() const { return m_toggle.isStart(); }
    bool ready() const { return m_toggle.isStart() || !m_toggle.isNotReady(); }
    Q_INVOKABLE void press();
    /// disconnectedDiscColors for QML.
    Q_INVOKABLE QVariantList discColors(bool isDark, const QColor& primary, const QColor& primary2) const;

Q_SIGNALS:
    void changed();

private:
    ConnectToggleMixin m_toggle;
};

class RipplePainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress MEMBER m_progress WRITE setProgress NOTIFY changed FINAL)
    Q_PROPERTY(QColor color MEMBER m_color WRITE setColor NOTIFY changed FINAL)
    Q_PROPERTY(qreal minRadius MEMBER m_minRadius WRITE setMinRadius NOTIFY changed FINAL)
    Q_PROPERTY(qreal maxRadius MEMBER m_maxRadius WRITE setMaxRadius NOTIFY changed FINAL)

public:
    explicit RipplePainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    void setProgress(qreal value);
    void setColor(const QColor& value);
    void setMinRadius(qreal value);
    void setMaxRadius(qreal value);

Q_SIGNALS:
    void changed();

private:
    template <typename T> void assign(T& field, const T& value);

    qreal m_progress = 0;
    QColor m_color;
    qreal m_minRadius = 0;
    qreal m_maxRadius = 0;
};

} // namespace kestivo
