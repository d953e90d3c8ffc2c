/*
 * Routes a picked node by the type of its group: either both proxy-change calls run, or an info
 * tip explains why nothing was selected.
 */
#include "views/proxies/select_proxy_in_group.h"

#include "app/controller/app_controller.h"
#include "l10n/app_localizations.h"

namespace kestivo {

void selectProxyInGroup(AppController& controller, const QString& group, const QString& node, GroupType type)
{
    switch (type) {
    case GroupType::Smart:
        controller.showNotifier(appLocalizations().text(QStringLiteral("smartCannotPin")), ToastKind::info);
        return;
    case GroupType::Selector:
    case GroupType::URLTest:
    case GroupType::Fallback:
        controller.proxyChanges().updateCurrentSelectedMap(group, node);
        controller.proxyChanges().changeProxyDebounce(group, node);
        return;
    case GroupType::LoadBalance:
    case GroupType::Relay:
        // Falls to the tip below. The switch has no default, so a compiler can warn when a new
        // GroupType is left out.
        break;
    }
    controller.showNotifier(appLocalizations().text(QStringLiteral("notSelectedTip")), ToastKind::info);
}

} // namespace kestivo
