/*
 * Builds the navigation table from literal rows through one local helper, which marks every entry
 * to be kept alive and takes the rest from the row. A row without the mobile mode, such as plans,
 * is listed for desktop alone.
 */
#include "app/boot/navigation.h"

namespace kestivo {

QList<NavigationItem> Navigation::getItems()
{
    auto item = [](const char* icon, PageLabel label, const char* view, QList<NavigationItemMode> modes) {
        NavigationItem made;
        made.icon = QString::fromLatin1(icon);
        made.label = label;
        made.view = QString::fromLatin1(view);
        made.keep = true;
        made.modes = std::move(modes);
        return made;
    };
    return {
        item("home", PageLabel::xboard, "AccountHomePage", { NavigationItemMode::desktop, NavigationItemMode::mobile }),
        item("shopping_cart", PageLabel::plans, "PlansView", { NavigationItemMode::desktop }),
        item("people", PageLabel::invite, "InvitePage", { NavigationItemMode::desktop, NavigationItemMode::mobile }),
    };
}

} // namespace kestivo
