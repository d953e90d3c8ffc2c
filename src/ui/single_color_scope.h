#pragma once

// A scope that hands its subtree one colour (`color`), declared by writing
// it on an item; without a declared scope, a colour of the theme's, which
// readers follow as the theme changes.

#include "ui/inherited_scope.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestivo {

class SingleColorScope : public kestivo::InheritedScope {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed FINAL)

public:
    QColor color() const;
    void setColor(const QColor& color) { declareValue(m_color, color); }

protected:
    /// `fallback` reads the theme's colour for readers under no scope.
    SingleColorScope(QObject* owner, QColor (*fallback)());

private:
    QColor (*m_fallback)();
    std::optional<QColor> m_color;
};

} // namespace kestivo
