/*
 * Makes the attached colour scope for an owner and limits its scope lookup to its own type.
 */
#include "ui/action_icon_scope.h"

#include "ui/theme.h"

#include <QQmlEngine>

namespace kestivo {

ActionIconScopeAttached::ActionIconScopeAttached(QObject* owner)
    : SingleColorScope(owner, [] { return Theme::instance()->textPrimary(); })
{
    // A virtual call made from here reaches this class's scopeOn; one made from the base
    // constructor would not.
    follow();
}

InheritedScope* ActionIconScopeAttached::scopeOn(QQuickItem* item) const
{
    return existingScopeOn<ActionIconScopeAttached, ActionIconScope>(item);
}

ActionIconScopeAttached* ActionIconScope::qmlAttachedProperties(QObject* owner)
{
    return new ActionIconScopeAttached(owner);
}

} // namespace kestivo
