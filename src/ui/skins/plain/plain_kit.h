#pragma once

// The plain skin's settings-row kit: full-width strips with hairline
// dividers and grey section titles, icons from the TDIcons set. Its rows are
// the skin's QML (Kestivo.Skins.Plain); this type holds the icon map and the
// connect bar's and sign-in button's looks.

#include "ui/zuvi_ui_skin.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The plain connect bar in one state.
struct PlainConnectBarLook {
    QString textKey;
    /// Connected and settled: danger on a faint danger fill, else primary.
    bool stop = false;
    bool operator==(const PlainConnectBarLook&) const = default;
};
PlainConnectBarLook plainConnectBarLook(bool on, bool pending);

/// The plain sign-in button's fill opacity: faded only when it cannot be
/// pressed and is not loading.
constexpr double plainButtonFillOpacity(bool pressable, bool loading)
{
    return pressable || loading ? 1.0 : 0.4;
}

class PlainKit : public QObject, public SkinKit {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static PlainKit* instance();
    static PlainKit* create(QQmlEngine*, QJSEngine*);

    std::optional<IconData> mapIcon(const IconData& icon) const override;
    /// The skin's row, header and group (Kestivo.Skins.Plain); switches are
    /// the default look's.
    QUrl component(KitPart part) const override;

    Q_INVOKABLE static QString connectBarTextKey(bool on, bool pending)
    {
        return plainConnectBarLook(on, pending).textKey;
    }
    Q_INVOKABLE static bool connectBarStop(bool on, bool pending) { return plainConnectBarLook(on, pending).stop; }
    Q_INVOKABLE static double buttonFillOpacity(bool pressable, bool loading)
    {
        return plainButtonFillOpacity(pressable, loading);
    }
    /// A row's least height.
    static constexpr double rowMinHeight(bool hasSubtitle) { return hasSubtitle ? 72 : 56; }

private:
    PlainKit() = default;
};

} // namespace kestivo
