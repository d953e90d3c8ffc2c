#pragma once

// The text scale the interface draws with, inherited down the item tree.
// The application sets one process-wide factor (the user's setting or the
// platform's); a part of the interface limits it for everything beneath it
// with `TextScale.cap`, and a text reads the factor that applies to it as
// `TextScale.factor`:
//
//     Item { TextScale.cap: 1.3; Text { font.pixelSize: Math.round(15 * TextScale.factor) } }
//
// The factor is the process-wide one limited by every cap on the item and
// its ancestors, so a skin states its caps on the parts it draws and every
// text inside, including views handed to it in slots, follows.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQuickItem;

namespace kestivo {

class InheritedTextScaleAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    /// The largest factor for this item and everything beneath it; 0 or
    /// less: no limit of its own.
    Q_PROPERTY(double cap READ cap WRITE setCap NOTIFY capChanged FINAL)
    Q_PROPERTY(double factor READ factor NOTIFY factorChanged FINAL)

public:
    explicit InheritedTextScaleAttached(QObject* owner);

    double cap() const { return m_cap; }
    void setCap(double cap);
    double factor() const { return m_factor; }

Q_SIGNALS:
    void capChanged();
    void factorChanged();

private:
    /// Finds the nearest ancestor with a factor of its own, follows the
    /// items on the way for reparenting, and takes the new factor.
    void resolve();

    double m_cap = 0;
    double m_factor = 1;
    QPointer<InheritedTextScaleAttached> m_above;
    std::vector<QMetaObject::Connection> m_watched;
};

class InheritedTextScale : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TextScale)
    QML_UNCREATABLE("TextScale is only an attached property")
    QML_ATTACHED(kestivo::InheritedTextScaleAttached)

public:
    static InheritedTextScaleAttached* qmlAttachedProperties(QObject* owner);

    /// The process-wide factor before any cap.
    static double scale();
    /// Sets it; every text reads its factor again.
    static void setScale(double scale);
    /// The attached object of an item, none when nothing made it.
    static InheritedTextScaleAttached* of(const QQuickItem* item);
};

} // namespace kestivo
