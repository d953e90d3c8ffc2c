/*
 * Picks the plan card's colours from a palette and the plan's flags, and sizes or fills in the
 * aurora texts. The QML wrappers always use the skin's own palette and convert the result to
 * QColor.
 */
#include "ui/skins/aurora/aurora_look.h"

#include "ui/skin_views.h"
#include "ui/zuvi_skins.h"

#include <QQmlEngine>

#include <algorithm>

namespace kestivo {

AuroraUsageLook auroraUsageLook(const ZuviPalette& palette, bool unlimited, bool expired, bool nearLimit,
                                bool hasExpiry)
{
    AuroraUsageLook look;
    // Nearing the limit reddens only the accent; expiry reddens the accent, the border and the
    // expiry chip.
    look.accent = nearLimit || expired ? palette.danger : palette.primary;
    look.border = expired ? withAlpha(palette.danger, 0.6) : palette.border;
    look.showsBar = !unlimited;
    look.showsExpiry = hasExpiry;
    look.expiryColor = expired ? palette.danger : palette.warning;
    return look;
}

double auroraLabelSize(double coreDiameter)
{
    // A core of 150 gives 18, while one of 80 would give 9.6 and is raised to 12.
    return std::clamp(0.12 * coreDiameter, 12.0, 20.0);
}

QString auroraRunTime(bool connected, const QString& runTime)
{
    return connected && !runTime.isEmpty() ? runTime : QStringLiteral("00:00:00");
}

AuroraLook* AuroraLook::create(QQmlEngine*, QJSEngine*)
{
    static AuroraLook look;
    QQmlEngine::setObjectOwnership(&look, QQmlEngine::CppOwnership);
    return &look;
}

QColor AuroraLook::blend(const QColor& color, double amount)
{
    return blendColor(color, amount);
}

QColor AuroraLook::usageAccent(bool unlimited, bool expired, bool nearLimit, int)
{
    const auto* p = AuroraUi().palette(true);
    // The false stands for hasExpiry, which affects only showsExpiry and so cannot change the
    // accent.
    return QColor::fromRgba(auroraUsageLook(*p, unlimited, expired, nearLimit, false).accent);
}

QColor AuroraLook::usageBorder(bool unlimited, bool expired, bool nearLimit, int)
{
    const auto* p = AuroraUi().palette(true);
    return QColor::fromRgba(auroraUsageLook(*p, unlimited, expired, nearLimit, false).border);
}

} // namespace kestivo
