#pragma once

// The rules behind the small views the skins that draw their own pages
// share: the brand connect disc, the sign-in button's disabled look, the
// navigation item's glyph colour, and the brand tint of a home and of the
// popups over it. QML reads them through SkinViews.

#include "ui/zuvi_palette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The brand connect disc in one state.
struct BrandButtonLook {
    QString labelKey;
    Argb glyph = 0;
    Argb label = 0;
    /// Alpha of the second halo ring.
    double halo2Alpha = 0.14;
    bool operator==(const BrandButtonLook&) const = default;
};
BrandButtonLook brandButtonLook(bool on, bool pending);
/// The brand colour is so light against white that the disc gets a ring.
bool brandColourIsPale();

/// The colours a brand-tinted home subtree takes. Without a custom brand
/// colour only the accent scope changes (the theme stays as it is).
struct BrandTint {
    bool themed = false;
    Argb accent = 0, secondAccent = 0, onAccent = 0;
    /// With `themed`: the theme's primary container and its ink.
    Argb primaryContainer = 0, onPrimaryContainer = 0;
    bool operator==(const BrandTint&) const = default;
};
BrandTint brandHomeTint(bool dark, Argb themeSurface);
/// Dialogs and sheets over the home are tinted when the skin is not the
/// classic one and a custom brand colour is set.
bool skinPopupScopeWraps();

/// The sign-in button of the gradient skins: full opacity while it can be
/// pressed or is loading, 0.55 otherwise.
constexpr double skinPrimaryButtonOpacity(bool pressable, bool loading)
{
    return pressable || loading ? 1.0 : 0.55;
}
/// A navigation item's glyph colour.
Argb skinNavItemGlyphColor(bool selected, bool filledIcon, Argb active, Argb inactive);

/// A colour blended towards white (amount > 0) or black (amount < 0), its
/// alpha kept.
QColor blendColor(const QColor& color, double amount);

/// One segment of the three-way proxy-mode control.
struct ModeSegment {
    /// The mode's name as the core's configuration spells it.
    QString mode;
    QString icon;
    QString labelKey;
    bool operator==(const ModeSegment&) const = default;
};
/// Rule, global, direct, in that order.
const QList<ModeSegment>& modeSegments();
/// The selected segment's fill runs from the primary colour to this.
QColor modeSegmentFillEnd(const QColor& primary);

class SkinViews : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SkinViews* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE static QString brandButtonLabelKey(bool on, bool pending)
    {
        return brandButtonLook(on, pending).labelKey;
    }
    Q_INVOKABLE static QColor brandButtonGlyph(bool on, bool pending, int revision = 0);
    Q_INVOKABLE static QColor brandButtonLabel(bool on, bool pending, int revision = 0);
    Q_INVOKABLE static double brandButtonHalo(bool on, bool pending) { return brandButtonLook(on, pending).halo2Alpha; }
    Q_INVOKABLE static bool brandPale(int revision = 0);
    Q_INVOKABLE static double primaryButtonOpacity(bool pressable, bool loading)
    {
        return skinPrimaryButtonOpacity(pressable, loading);
    }
    Q_INVOKABLE static QColor navGlyphColor(bool selected, bool filledIcon, const QColor& active,
                                            const QColor& inactive);
    /// The proxy-mode segments as maps of mode, icon and labelKey.
    Q_INVOKABLE static QVariantList modeSegments();
    Q_INVOKABLE static QColor modeSegmentFillEnd(const QColor& primary) { return kestivo::modeSegmentFillEnd(primary); }

private:
    SkinViews() = default;
};

} // namespace kestivo
