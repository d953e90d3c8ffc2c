/*
 * Asks the active skin for its kit on each read and caches nothing, so a theme change only has to
 * emit changed for QML to read the addresses again.
 */
#include "widgets/row_kit.h"

#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlEngine>

namespace kestivo {

namespace {

QUrl part(KitPart which)
{
    const SkinKit* kit = ZuviUi::byId().kit();
    return kit ? kit->component(which) : QUrl();
}

} // namespace

RowKit::RowKit()
{
    // The skin is fixed by the build; tests that swap it refresh the theme.
    connect(Theme::instance(), &Theme::changed, this, &RowKit::changed);
}

RowKit* RowKit::create(QQmlEngine*, QJSEngine*)
{
    static RowKit* instance = new RowKit;
    // The static instance has to outlive any engine, so no engine may own and delete it.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

bool RowKit::hasKit() const
{
    return !row().isEmpty();
}

QUrl RowKit::row() const
{
    return part(KitPart::row);
}

QUrl RowKit::header() const
{
    return part(KitPart::header);
}

QUrl RowKit::group() const
{
    return part(KitPart::group);
}

QUrl RowKit::toggle() const
{
    return part(KitPart::toggle);
}

} // namespace kestivo
