/*
 * Supplies the colours that home content reads through attached scopes: the accent, the colour on
 * the background and the brand tint. Readers ask source() for the scope that applies and fall back
 * to a default or the theme when there is none. The brand scope also writes its tint into the
 * accent scope on the same item, so content reading either one sees matching colours.
 */
#include "ui/home_scopes.h"

#include "ui/skin_views.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"

#include <QQmlEngine>

namespace kestivo {

namespace {

// Computed afresh from the theme's present state on each call, so there is no cached tint to go
// stale.
BrandTint currentTint()
{
    const auto* theme = Theme::instance();
    return brandHomeTint(theme->dark(), theme->scheme().surface);
}

} // namespace

// Home accent.

HomeAccentScopeAttached::HomeAccentScopeAttached(QObject* owner)
    : InheritedScope(owner)
{
    // Called from this constructor, not left to the base one, where a virtual call to scopeOn
    // would not reach this class's override.
    follow();
}

QColor HomeAccentScopeAttached::accent() const
{
    const auto* scope = static_cast<const HomeAccentScopeAttached*>(source());
    // Each colour falls back on its own: a scope that declares just the accent gives the default
    // for the secondary colour, not the value of a scope further out.
    return scope && scope->m_accent ? *scope->m_accent : QColor::fromRgba(kDefaultHomeAccent);
}

QColor HomeAccentScopeAttached::secondary() const
{
    const auto* scope = static_cast<const HomeAccentScopeAttached*>(source());
    return scope && scope->m_secondary ? *scope->m_secondary : QColor::fromRgba(kDefaultHomeAccent);
}

QColor HomeAccentScopeAttached::onAccent() const
{
    const auto* scope = static_cast<const HomeAccentScopeAttached*>(source());
    return scope && scope->m_onAccent ? *scope->m_onAccent : QColor(Qt::white);
}

InheritedScope* HomeAccentScopeAttached::scopeOn(QQuickItem* item) const
{
    return existingScopeOn<HomeAccentScopeAttached, HomeAccentScope>(item);
}

HomeAccentScopeAttached* HomeAccentScope::qmlAttachedProperties(QObject* owner)
{
    return new HomeAccentScopeAttached(owner);
}

HomeAccentScopeAttached* HomeAccentScope::of(QQuickItem* item)
{
    // The true argument makes Qt create the attached object if the item has none, so callers can
    // write to it straight away.
    return qobject_cast<HomeAccentScopeAttached*>(qmlAttachedPropertiesObject<HomeAccentScope>(item, true));
}

// Colour on the home background.

HomeOnBackgroundScopeAttached::HomeOnBackgroundScopeAttached(QObject* owner)
    : SingleColorScope(owner, [] { return Theme::instance()->onSurfaceVariant(); })
{
    follow();
}

InheritedScope* HomeOnBackgroundScopeAttached::scopeOn(QQuickItem* item) const
{
    return existingScopeOn<HomeOnBackgroundScopeAttached, HomeOnBackgroundScope>(item);
}

HomeOnBackgroundScopeAttached* HomeOnBackgroundScope::qmlAttachedProperties(QObject* owner)
{
    return new HomeOnBackgroundScopeAttached(owner);
}

// Brand tint.

BrandHomeScopeAttached::BrandHomeScopeAttached(QObject* owner)
    : InheritedScope(owner)
{
    follow();
    // The accent scope is updated before the signal goes out, so bindings that re-read on it find
    // the new tint. Using this as context ends the connection with the object.
    connect(Theme::instance(), &Theme::changed, this, [this] {
        applyTint();
        Q_EMIT changed();
    });
}

void BrandHomeScopeAttached::setActive(bool active)
{
    // A scope once declared stays one; turning it off only stops the tint.
    if (active == m_active)
        return;
    // Stored before applyTint, which reads the flag. Assigning false to a scope that was never
    // active returns above and declares nothing.
    m_active = active;
    declare();
    applyTint();
    Q_EMIT changed();
}

void BrandHomeScopeAttached::setPopup(bool popup)
{
    if (popup == m_popup)
        return;
    m_popup = popup;
    declare();
    applyTint();
    Q_EMIT changed();
}

// Active outranks popup: with both set, only the custom brand colour decides.
bool BrandHomeScopeAttached::tints() const
{
    if (m_active)
        return ZuviBrand::isCustom();
    return m_popup && skinPopupTinted();
}

// Asks the scope that applies, not this object's own flags, so an item reads the state declared
// around it.
bool BrandHomeScopeAttached::tinted() const
{
    const auto* scope = static_cast<const BrandHomeScopeAttached*>(source());
    return scope && scope->tints();
}

QColor BrandHomeScopeAttached::primary() const
{
    return tinted() ? QColor::fromRgba(currentTint().accent) : Theme::instance()->primary();
}

QColor BrandHomeScopeAttached::onPrimary() const
{
    return tinted() ? QColor::fromRgba(currentTint().onAccent) : Theme::instance()->onPrimary();
}

QColor BrandHomeScopeAttached::primaryContainer() const
{
    return tinted() ? QColor::fromRgba(currentTint().primaryContainer)
                    : QColor::fromRgba(Theme::instance()->scheme().primaryContainer);
}

QColor BrandHomeScopeAttached::onPrimaryContainer() const
{
    return tinted() ? QColor::fromRgba(currentTint().onPrimaryContainer)
                    : QColor::fromRgba(Theme::instance()->scheme().onPrimaryContainer);
}

// Uses this object's own flags, unlike tinted(), since only the declaring item may write its
// accents. An owner that is no item has nowhere to put them.
void BrandHomeScopeAttached::applyTint()
{
    // A home is always an accent scope (the default colours without a custom
    // brand colour); a pop-up becomes one only while tinted.
    if (!ownerItem() || !(m_active || (m_popup && skinPopupTinted())))
        return;
    // Taken once, so the three colours written below belong to the same tint.
    const BrandTint tint = currentTint();
    auto* accent = HomeAccentScope::of(ownerItem());
    accent->setAccent(QColor::fromRgba(tint.accent));
    accent->setSecondary(QColor::fromRgba(tint.secondAccent));
    accent->setOnAccent(QColor::fromRgba(tint.onAccent));
}

InheritedScope* BrandHomeScopeAttached::scopeOn(QQuickItem* item) const
{
    return existingScopeOn<BrandHomeScopeAttached, BrandHomeScope>(item);
}

BrandHomeScopeAttached* BrandHomeScope::qmlAttachedProperties(QObject* owner)
{
    return new BrandHomeScopeAttached(owner);
}

} // namespace kestivo
