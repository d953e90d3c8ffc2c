/*
 * Turns the theme's current scheme into card colours and dialog sizes for QML. The two card
 * getters share one pure function, cardLook, and each takes its own half of the result, so
 * background and border follow the same rules. Nothing is cached: each colour getter reads the
 * Theme singleton again on every call.
 */
#include "widgets/common_look.h"

#include "ui/theme.h"

#include <QQmlEngine>

#include <algorithm>

namespace kestivo {

namespace {

constexpr Argb withAlphaByte(Argb color, int alpha)
{
    // Replaces the old alpha instead of blending with it: 0xFFE3F2FD with 204 gives 0xCCE3F2FD.
    return (color & 0x00FFFFFFu) | (Argb(alpha) << 24);
}

} // namespace

CardLook cardLook(const ColorScheme& scheme, bool dark, bool filled, bool selected, bool active)
{
    const Argb container = dark ? scheme.primaryContainer : 0xFFE3F2FD;
    CardLook look;
    if (filled) {
        look.background = selected ? withAlphaByte(container, 204) : scheme.surfaceContainer;
        return look;
    }
    look.background = selected ? container : scheme.surfaceContainerLow;
    // Active outranks selected here, so a selected card's border drops from full primary to alpha
    // 204 while active.
    if (active)
        look.border = withAlphaByte(scheme.primary, selected ? 204 : 153);
    else
        look.border = selected ? scheme.primary : scheme.surfaceContainerHighest;
    return look;
}

QSizeF dialogContentSize(QSizeF view)
{
    // Leaves 40 in total per axis; a view 320 wide gives 280, and one under 40 gives 0, not a
    // negative size.
    return QSizeF(std::clamp(view.width() - 40, 0.0, 300.0), std::clamp(view.height() - 40, 0.0, 500.0));
}

CommonLook* CommonLook::create(QQmlEngine*, QJSEngine*)
{
    static CommonLook* instance = new CommonLook;
    // Without this the QML engine would own the static instance and could delete it.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

QColor CommonLook::cardBackground(bool filled, bool selected, int) const
{
    const Theme* theme = Theme::instance();
    // Active is passed as false because it only affects the border.
    return QColor::fromRgba(cardLook(theme->scheme(), theme->dark(), filled, selected, false).background);
}

QColor CommonLook::cardBorder(bool filled, bool selected, bool active, int) const
{
    const Theme* theme = Theme::instance();
    const auto border = cardLook(theme->scheme(), theme->dark(), filled, selected, active).border;
    return border ? QColor::fromRgba(*border) : QColor(Qt::transparent);
}

QColor CommonLook::selectIconFill(int) const
{
    return QColor::fromRgba(Theme::instance()->scheme().inversePrimary);
}

QColor CommonLook::schemePrimary(int) const
{
    return QColor::fromRgba(Theme::instance()->scheme().primary);
}

QColor CommonLook::surfaceContainer(int) const
{
    return QColor::fromRgba(Theme::instance()->scheme().surfaceContainer);
}

QSizeF CommonLook::dialogContentSize(qreal viewWidth, qreal viewHeight) const
{
    return kestivo::dialogContentSize(QSizeF(viewWidth, viewHeight));
}

} // namespace kestivo
