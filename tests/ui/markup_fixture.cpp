/*
 * Walks the items below a root and lists those that show a given string in a text format other
 * than plain.
 */
#include "ui/markup_fixture.h"

#include <QQmlProperty>

namespace kestivo::test {

QStringList markupReaders(const QQuickItem& root, const QString& outside)
{
    QStringList found;
    // Only descendants are searched; the root itself is not looked at.
    const auto items = root.findChildren<QQuickItem*>();
    for (const auto* item : items) {
        // Matching by class name also catches types derived from these two.
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit"))
            continue;
        const QString text = item->property("text").toString();
        if (!text.contains(outside))
            continue;
        // Text.PlainText and TextEdit.PlainText are both 0.
        if (QQmlProperty::read(item, QStringLiteral("textFormat")).toInt() != 0)
            found << item->objectName() + QStringLiteral(": ") + text;
    }
    return found;
}

} // namespace kestivo::test
