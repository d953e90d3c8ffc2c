/*
 * Links an attached scope to the nearest declared scope above its owner and relays that scope's
 * changes. The first write marks a scope declared and broadcasts to its kind, whose scopes then
 * search again; a parent change on the watched path also starts a search. The derived constructor
 * has to call follow(), because the search needs its scopeOn and its meta-object picks the
 * broadcast channel.
 */
#include "ui/inherited_scope.h"

#include <memory>
#include <unordered_map>

namespace kestivo {

namespace {

/// One per kind of scope, for the process (owned here, so they go at exit).
ScopeDeclarations& declarationsOf(const QMetaObject* kind)
{
    static std::unordered_map<const QMetaObject*, std::unique_ptr<ScopeDeclarations>> notifiers;
    auto& notifier = notifiers[kind];
    if (!notifier)
        notifier = std::make_unique<ScopeDeclarations>();
    return *notifier;
}

} // namespace

InheritedScope::InheritedScope(QObject* owner)
    : QObject(owner)
    , m_owner(qobject_cast<QQuickItem*>(owner))
{ }

void InheritedScope::follow()
{
    connect(&declarationsOf(metaObject()), &ScopeDeclarations::changed, this, [this] {
        resolve();
        Q_EMIT changed();
    });
    resolve();
}

void InheritedScope::declare()
{
    if (m_declared)
        return;
    // Set before resolving, so that this scope drops its source, and before the broadcast, so that
    // scopes below find it declared.
    m_declared = true;
    resolve();
    Q_EMIT declarationsOf(metaObject()).changed();
}

void InheritedScope::declareValue(std::optional<QColor>& slot, const QColor& value)
{
    if (m_declared && slot == value)
        return;
    // Stored before declaring, because the broadcast can make readers ask for the value at once.
    slot = value;
    declare();
    Q_EMIT changed();
}

void InheritedScope::resolve()
{
    for (const auto& connection : std::as_const(m_watch))
        disconnect(connection);
    m_watch.clear();
    InheritedScope* found = nullptr;
    if (!m_declared && m_owner) {
        for (QQuickItem* at = m_owner->parentItem(); at; at = at->parentItem()) {
            auto* scope = scopeOn(at);
            if (scope && scope->declared()) {
                found = scope;
                break;
            }
        }
    }
    // A move of the owner or of any item between it and its scope can put
    // another scope nearest.
    const QQuickItem* stop = found ? found->ownerItem() : nullptr;
    // Stops short of the found scope's owner, since moving that item leaves the same scope
    // nearest. With none found, the watch runs up to the root.
    for (QQuickItem* at = m_owner; at && at != stop; at = at->parentItem())
        m_watch.append(connect(at, &QQuickItem::parentChanged, this, [this] {
            resolve();
            Q_EMIT changed();
        }));
    if (found) {
        m_watch.append(connect(found, &InheritedScope::changed, this, &InheritedScope::changed));
        m_watch.append(connect(found, &QObject::destroyed, this, [this] {
            resolve();
            Q_EMIT changed();
        }));
    }
    m_source = found;
}

} // namespace kestivo
