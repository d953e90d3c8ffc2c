#pragma once

// A page as a screen reader finds it. Offscreen no reader ever arrives, so
// the Quick Controls never take their accessibility: activateAccessibility()
// gives it to the items there are, as a reader's arrival does. Then every
// control a user can act on (a button or field of Quick Controls, an item
// taking taps) is looked at through the interface a reader gets.

#include <QAccessible>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestivo::test::quick {

/// One control a user can act on, and what a reader gets for it (`iface`
/// null: the reader does not see it).
struct ReaderControl {
    QQuickItem* item = nullptr;
    QAccessibleInterface* iface = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

/// Turns accessibility on for the items that exist now; items made later do
/// not get it.
inline void activateAccessibility()
{
    QAccessible::setActive(true);
}

namespace detail {

inline bool takesTaps(const QQuickItem* item)
{
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickTapHandler"))
            return true;
    }
    return false;
}

inline bool isControl(const QQuickItem* item)
{
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput"))
        return true;
    return item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool();
}

} // namespace detail

/// Every visible control under `root`, depth first, enabled or not (a reader
/// shows a disabled one as such). A MouseArea counts for the item it fills,
/// its parent, unless it is exposed itself.
inline std::vector<ReaderControl> readerControls(QQuickItem* root)
{
    std::vector<ReaderControl> found;
    QList<QQuickItem*> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item || !item->isVisible())
            continue;
        // Nothing of no size can be tapped; its children may spill out.
        const bool sized = item->width() > 0 && item->height() > 0;
        QQuickItem* control = nullptr;
        if (sized && (detail::isControl(item) || detail::takesTaps(item)))
            control = item;
        else if (sized && item->inherits("QQuickMouseArea"))
            control = QAccessible::queryAccessibleInterface(item) ? item : item->parentItem();
        if (control) {
            ReaderControl entry { control, QAccessible::queryAccessibleInterface(control), QAccessible::NoRole, {} };
            if (entry.iface) {
                entry.role = entry.iface->role();
                entry.name = entry.iface->text(QAccessible::Name);
            }
            found.push_back(entry);
        }
        const auto children = item->childItems();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.append(*it);
    }
    return found;
}

/// The controls under `root` a reader could not use, one line each: not
/// exposed, exposed without the role of a control, or without a name.
inline QStringList unusableControls(QQuickItem* root)
{
    static const QList<QAccessible::Role> usable {
        QAccessible::Button,   QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::EditableText,
        QAccessible::Link,     QAccessible::ComboBox, QAccessible::PageTab,     QAccessible::ListItem,
        QAccessible::MenuItem, QAccessible::Slider,   QAccessible::SpinBox,
    };
    QStringList problems;
    for (const auto& control : readerControls(root)) {
        const QPointF at = control.item->mapToScene(QPointF(0, 0));
        const QString where
            = (control.item->objectName().isEmpty() ? QString::fromLatin1(control.item->metaObject()->className())
                                                    : control.item->objectName())
            + QStringLiteral(" at %1,%2").arg(at.x()).arg(at.y());
        if (!control.iface)
            problems << where + QStringLiteral(": not exposed");
        else if (!usable.contains(control.role))
            problems << where + QStringLiteral(": role %1").arg(int(control.role));
        else if (control.name.trimmed().isEmpty())
            problems << where + QStringLiteral(": no name");
    }
    return problems;
}

/// The interface of the first visible control under `root` with that role
/// and name, or null.
inline QAccessibleInterface* readerControl(QQuickItem* root, QAccessible::Role role, const QString& name)
{
    for (const auto& control : readerControls(root)) {
        if (control.iface && control.role == role && control.name == name)
            return control.iface;
    }
    return nullptr;
}

} // namespace kestivo::test::quick
