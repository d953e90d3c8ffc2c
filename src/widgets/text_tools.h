#pragma once

// Text helpers for QML: emoji in their own font, and a text's natural width
// for views that decide on a tooltip.

#include "ui/measure.h"

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class TextTools : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static TextTools* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QString emojiRichText(const QString& text) const;
    /// The width of `text` on one line with no limit (up to `maxLines`
    /// lines when the text breaks at its own line feeds).
    Q_INVOKABLE double naturalWidth(const QString& text, const QFont& font, int maxLines = 0) const;

private:
    TextTools() = default;
    Measure m_measure;
};

} // namespace kestivo
