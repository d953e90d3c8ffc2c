#pragma once

// What assistive technology reads off a window: its showing nodes with their
// roles, names and states, walked the way a screen reader walks them, and
// their actions run the way it runs them.

#include <QAccessible>
#include <QList>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kestivo::test::accessible {

/// Accessibility switched on for the holder's lifetime, as a screen reader
/// connecting switches it on: controls fill in their roles and states then.
class Active {
public:
    Active() { QAccessible::setActive(true); }
    ~Active() { QAccessible::setActive(false); }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
};

namespace detail {

inline void collect(QAccessibleInterface* node, int depth, QList<QAccessibleInterface*>& into)
{
    // A broken tree cannot keep the walk going for ever.
    if (!node || !node->isValid() || depth > 60)
        return;
    into.append(node);
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child && !child->state().invisible)
            collect(child, depth + 1, into);
    }
}

} // namespace detail

/// Every showing node of the window, depth first.
inline QList<QAccessibleInterface*> showing(QQuickWindow& window)
{
    QList<QAccessibleInterface*> nodes;
    detail::collect(QAccessible::queryAccessibleInterface(&window), 0, nodes);
    return nodes;
}

/// The showing nodes with this role and name.
inline QList<QAccessibleInterface*> nodes(QQuickWindow& window, QAccessible::Role role, const QString& name)
{
    QList<QAccessibleInterface*> found;
    for (QAccessibleInterface* node : showing(window)) {
        if (node->role() == role && node->text(QAccessible::Name) == name)
            found.append(node);
    }
    return found;
}

/// The one showing node with this role and name; null, with a failure, when
/// there is none or more than one.
inline QAccessibleInterface* only(QQuickWindow& window, QAccessible::Role role, const QString& name)
{
    const auto found = nodes(window, role, name);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " showing nodes of role 0x" << std::hex << int(role) << std::dec << " named \""
                      << name.toStdString() << '"';
        return nullptr;
    }
    return found.first();
}

/// Runs one of the node's actions (its press action by default), as a
/// screen reader does; false when the node does not offer it.
inline bool act(QAccessibleInterface* node, const QString& action = QAccessibleActionInterface::pressAction())
{
    if (!node || !node->actionInterface() || !node->actionInterface()->actionNames().contains(action))
        return false;
    node->actionInterface()->doAction(action);
    return true;
}

/// The showing controls without a name, as "role at x,y".
inline QStringList unnamedControls(QQuickWindow& window)
{
    static const QList<QAccessible::Role> controls {
        QAccessible::Button,  QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::EditableText,
        QAccessible::PageTab, QAccessible::ListItem, QAccessible::ComboBox,    QAccessible::Slider,
        QAccessible::SpinBox, QAccessible::MenuItem, QAccessible::Link
    };
    QStringList missing;
    for (QAccessibleInterface* node : showing(window)) {
        if (controls.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
            const QRect at = node->rect();
            missing.append(QStringLiteral("0x%1 at %2,%3").arg(int(node->role()), 0, 16).arg(at.x()).arg(at.y()));
        }
    }
    return missing;
}

} // namespace kestivo::test::accessible
