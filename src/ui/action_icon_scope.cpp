#include "ui/action_icon_scope.h"

#include "ui/theme.h"

#include <QQmlEngine>

namespace kestivo {

ActionIconScopeAttached::ActionIconScopeAttached(QObject* owner)
    : InheritedScope(owner)
{
    follow();
    // The fallback is the theme's.
    connect(Theme::instance(), &Theme::changed, this, &InheritedScope::changed);
}

QColor ActionIconScopeAttached::color() const
{
    const auto* scope = static_cast<const ActionIconScopeAttached*>(source());
    return scope && scope->m_color ? *scope->m_color : Theme::instance()->textPrimary();
}

void ActionIconScopeAttached::setColor(const QColor& color)
{
    if (declared() && m_color == color)
        return;
    m_color = color;
    declare();
    Q_EMIT changed();
}

InheritedScope* ActionIconScopeAttached::scopeOn(QQuickItem* item) const
{
    return qobject_cast<ActionIconScopeAttached*>(qmlAttachedPropertiesObject<ActionIconScope>(item, false));
}

ActionIconScopeAttached* ActionIconScope::qmlAttachedProperties(QObject* owner)
{
    return new ActionIconScopeAttached(owner);
}

} // namespace kestivo
