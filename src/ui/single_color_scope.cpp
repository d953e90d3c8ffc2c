/*
 * Answers colour reads from the scope source() finds, or from m_fallback when there is none or it
 * has declared no colour.
 */
#include "ui/single_color_scope.h"

#include "ui/theme.h"

namespace kestivo {

SingleColorScope::SingleColorScope(QObject* owner, QColor (*fallback)())
    : InheritedScope(owner)
    , m_fallback(fallback)
{
    connect(Theme::instance(), &Theme::changed, this, &InheritedScope::changed);
}

QColor SingleColorScope::color() const
{
    const auto* scope = static_cast<const SingleColorScope*>(source());
    return scope && scope->m_color ? *scope->m_color : m_fallback();
}

} // namespace kestivo
