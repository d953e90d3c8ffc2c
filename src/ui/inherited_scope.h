#pragma once

// A value that a subtree of items inherits, as QML attached properties: an
// item declares the scope by writing a value (`HomeAccentScope.accent: …`),
// and every item below reads the nearest declared scope of the same kind
// through the same properties. Readers say `changed` when that scope's
// values change and when they or an item above them move in the tree, so
// bindings follow both.

#include "ui/zuvi_palette.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <optional>

namespace kestivo {

/// Tells every scope of one kind that a scope of that kind was declared, so
/// readers look for their nearest one again.
class ScopeDeclarations : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void changed();
};

/// What the attached scopes share: the owner's place in the tree, whether
/// the owner declares the scope itself, and which declared scope it reads.
class InheritedScope : public QObject {
    Q_OBJECT
    // Registered (without a name) so that QML tooling sees the attached
    // scopes' base type, and with it their inherited properties. The type
    // registrar matches the names of base and attached classes as written,
    // so the scopes spell them with their namespace.
    QML_ANONYMOUS

public:
    explicit InheritedScope(QObject* owner);

    bool declared() const { return m_declared; }
    QQuickItem* ownerItem() const { return m_owner; }

Q_SIGNALS:
    /// The colours this scope answers may have changed.
    void changed();

protected:
    /// The scope that answers for this one: itself when declared, else the
    /// nearest declared one above it, else null.
    const InheritedScope* source() const { return m_declared ? this : m_source.data(); }
    /// Marks this scope as declared by its owner (the first written value);
    /// the readers of its kind look for their nearest scope again.
    void declare();
    /// Writes a value the owner declares into `slot` (declaring the scope)
    /// and says `changed`; the same value again changes nothing.
    void declareValue(std::optional<QColor>& slot, const QColor& value);
    /// Starts following the tree (called by the derived constructor, once
    /// the scope can answer `scopeOn`).
    void follow();
    /// The same kind of scope on `item`, when one exists there.
    virtual InheritedScope* scopeOn(QQuickItem* item) const = 0;

    void resolve();

private:
    QPointer<QQuickItem> m_owner;
    QPointer<InheritedScope> m_source;
    QList<QMetaObject::Connection> m_watch;
    bool m_declared = false;
};

/// The scope `Provider` attaches to `item`, when one exists there (for
/// `scopeOn`: looking never makes one).
template <typename Attached, typename Provider> Attached* existingScopeOn(QQuickItem* item)
{
    return qobject_cast<Attached*>(qmlAttachedPropertiesObject<Provider>(item, false));
}

} // namespace kestivo
