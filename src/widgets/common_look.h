#pragma once

// The colours and sizes of the shared widgets, computed from the theme's
// colour scheme so QML only binds them.

#include "ui/color_scheme.h"

#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

struct CardLook {
    Argb background = 0;
    /// None for a filled card.
    std::optional<Argb> border;
};

/// A card's look: `filled` or plain, selected, and hovered/focused/pressed.
CardLook cardLook(const ColorScheme& scheme, bool dark, bool filled, bool selected, bool active);

/// The content box of a dialog in a view: its width, and its greatest height.
QSizeF dialogContentSize(QSizeF view);

class CommonLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static CommonLook* create(QQmlEngine*, QJSEngine*);

    /// Bindings pass `Theme.revision` so they read again after a theme change.
    Q_INVOKABLE QColor cardBackground(bool filled, bool selected, int revision = 0) const;
    /// Transparent for a filled card.
    Q_INVOKABLE QColor cardBorder(bool filled, bool selected, bool active, int revision = 0) const;
    Q_INVOKABLE QColor selectIconFill(int revision = 0) const;
    Q_INVOKABLE QColor schemePrimary(int revision = 0) const;
    Q_INVOKABLE QColor surfaceContainer(int revision = 0) const;
    Q_INVOKABLE QSizeF dialogContentSize(qreal viewWidth, qreal viewHeight) const;

private:
    CommonLook() = default;
};

} // namespace kestivo
