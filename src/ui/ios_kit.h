#pragma once

// The iOS skin's settings-row kit: grouped lists with inset rounded cards,
// small grey section titles, rows with a coloured icon tile and hairline
// separators. The rows themselves are the skin's QML (Kestivo.Skins.Ios); this
// type holds the kit's icon map and the values its QML shares.

#include "ui/zuvi_palette.h"
#include "ui/zuvi_ui_skin.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The switch track when on, in the skin's own controls.
inline constexpr Argb kIosSwitchOn = 0xFF34C759;

class IosKit : public QObject, public SkinKit {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static IosKit* instance();
    static IosKit* create(QQmlEngine*, QJSEngine*);

    std::optional<IconData> mapIcon(const IconData& icon) const override;
    /// The skin's row, header, group and switch (Kestivo.Skins.Ios).
    QUrl component(KitPart part) const override;

    /// The tile colours a tile without a colour takes, by code point mod 9.
    static const std::array<Argb, 9>& tileColors();
    /// The colour of a tile: its own, else the tile colour of its glyph's code
    /// point (0 for a tile without a glyph).
    static Argb tileColor(const std::optional<IconData>& glyph, std::optional<Argb> color = std::nullopt);
    /// tileColor for QML: an icon by name; a transparent colour means none.
    Q_INVOKABLE QColor tileColorFor(const QString& icon, const QColor& color = QColor(Qt::transparent)) const;

    /// A row's least height.
    static constexpr double rowMinHeight(bool hasSubtitle) { return hasSubtitle ? 58 : 44; }
    /// Separators in a section of n rows: one before each row but the first.
    static constexpr int separatorCount(int rows) { return rows > 1 ? rows - 1 : 0; }

private:
    IosKit() = default;
};

} // namespace kestivo
