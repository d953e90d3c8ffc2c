#pragma once

// The aurora skin's rules: its ring button in each state, the status pill,
// the stats card's run time and the plan card's colours.

#include "ui/zuvi_palette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The plan card's colours and parts for one summary.
struct AuroraUsageLook {
    /// Traffic chip and progress bar.
    Argb accent = 0;
    Argb border = 0;
    bool showsBar = true;
    /// The expiry chip, none when there is no expiry.
    bool showsExpiry = false;
    Argb expiryColor = 0;
    bool operator==(const AuroraUsageLook&) const = default;
};
AuroraUsageLook auroraUsageLook(const ZuviPalette& palette, bool unlimited, bool expired, bool nearLimit,
                                bool hasExpiry);

/// The ring breathes whenever the connection is on, connecting included.
constexpr bool auroraRingPulses(bool on)
{
    return on;
}
/// 0.12 of the core diameter, kept within 12 to 20 px.
double auroraLabelSize(double coreDiameter);
/// The stats card's clock: the run time while connected and known.
QString auroraRunTime(bool connected, const QString& runTime);

class AuroraLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AuroraLook* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE static bool ringPulses(bool on) { return auroraRingPulses(on); }
    Q_INVOKABLE static double labelSize(double coreDiameter) { return auroraLabelSize(coreDiameter); }
    Q_INVOKABLE static QString runTime(bool connected, const QString& runTime)
    {
        return auroraRunTime(connected, runTime);
    }
    /// A colour blended towards white (amount > 0) or black (amount < 0).
    Q_INVOKABLE static QColor blend(const QColor& color, double amount);
    Q_INVOKABLE static QColor usageAccent(bool unlimited, bool expired, bool nearLimit, int revision = 0);
    Q_INVOKABLE static QColor usageBorder(bool unlimited, bool expired, bool nearLimit, int revision = 0);

private:
    AuroraLook() = default;
};

} // namespace kestivo
