#pragma once

// Finds the texts that would take an outside string as markup: a QML Text or
// TextEdit in its default format reads anything that looks like a tag as
// rich text, which draws it styled and fetches its images.

#include <QQuickItem>
#include <QStringList>

namespace kestivo::test {

/// The texts under root that show outside and are not plain, as
/// "objectName: text" lines.
QStringList markupReaders(const QQuickItem& root, const QString& outside);

} // namespace kestivo::test
