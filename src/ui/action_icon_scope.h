#pragma once

// The colour of the icons in a title bar's actions and leading slot: a skin
// declares it on the bar (or on one slot of it), and the icon buttons the
// pages hand to the bar read it (`ActionIconScope.color`). Without a scope:
// the theme's primary text colour.

#include "ui/single_color_scope.h"

#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ActionIconScopeAttached : public kestivo::SingleColorScope {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ActionIconScopeAttached(QObject* owner);

protected:
    InheritedScope* scopeOn(QQuickItem* item) const override;
};

class ActionIconScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached: declare ActionIconScope.color on the bar")
    QML_ATTACHED(kestivo::ActionIconScopeAttached)

public:
    static ActionIconScopeAttached* qmlAttachedProperties(QObject* owner);
};

} // namespace kestivo
