#pragma once

// The colour of the icons in a title bar's actions and leading slot: a skin
// declares it on the bar (or on one slot of it), and the icon buttons the
// pages hand to the bar read it (`ActionIconScope.color`). Without a scope:
// the theme's primary text colour.

#include "ui/inherited_scope.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestivo {

class ActionIconScopeAttached : public InheritedScope {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)

public:
    explicit ActionIconScopeAttached(QObject* owner);

    QColor color() const;
    void setColor(const QColor& color);

protected:
    InheritedScope* scopeOn(QQuickItem* item) const override;

private:
    std::optional<QColor> m_color;
};

class ActionIconScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached: declare ActionIconScope.color on the bar")
    QML_ATTACHED(ActionIconScopeAttached)

public:
    static ActionIconScopeAttached* qmlAttachedProperties(QObject* owner);
};

} // namespace kestivo
