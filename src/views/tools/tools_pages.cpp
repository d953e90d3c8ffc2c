/*
 * Connects the tools page to the running application. At static initialisation it adds an
 * installer, which later registers the "tools" route with a factory for services. Each time the
 * route is built, the factory bundles the controller, core facade and interface services into
 * callbacks, and a new view model receives them. Pages opened from there go through a detached
 * coroutine that shows a sheet and then deletes the model if it was handed over. The controller
 * and the holders are held by reference and must outlive these callbacks.
 */
#include "views/tools/tools_pages.h"

#include "app/controller/app_controller.h"
#include "app/controller/proxy_changes.h"
#include "app/controller/traffic_stats.h"
#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "common/log/device_info.h"
#include "common/storage/app_path.h"
#include "core/facade/mihomo_core.h"
#include "core/mihomo/desktop_mihomo_process.h"
#include "desktop/ipv6_probe.h"
#include "desktop/quic_block.h"
#include "desktop/system.h"
#include "state/global_state.h"
#include "ui/dialog_service.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "views/tools/tools_model.h"
#include "widgets/sheet_service.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace kestivo {

namespace {

double viewWidth()
{
    // There is no focus window while the application is in the background, so the first top-level
    // window is tried next, and 400 serves when there is no window at all.
    if (const QWindow* window = QGuiApplication::focusWindow())
        return window->width();
    const auto windows = QGuiApplication::topLevelWindows();
    return windows.isEmpty() ? 400.0 : double(windows.first()->width());
}

QCoro::Task<> showPage(QUrl component, QObject* model, bool owned)
{
    // The model may be destroyed by someone else while the sheet is open; the guarded pointer is
    // then null and is not deleted a second time.
    QPointer<QObject> page(model);
    auto shown = SheetService::instance()->showExtend(component, model, viewWidth());
    co_await shown;
    // Deleted only after the sheet has finished, and through the event loop, so that handlers
    // still running on the model can return first. Without owned, the model stays with the caller.
    if (owned && page)
        page->deleteLater();
}

} // namespace

ToolsServices toolsServicesFor(AppController& controller, HolderContainer& holders, Router& router)
{
    // A services copy in a running action can outlast the router, so pushRoute checks this pointer
    // and does nothing once the router is gone.
    QPointer<Router> routerRef(&router);
    // Designated initialisers must follow the order in which ToolsServices declares its fields.
    // Fields not named here, such as platform and now, keep their defaults. The core is looked up
    // inside each callback, so a call reaches whatever mihomoCore() gives at that moment.
    return ToolsServices {
        .holders = holders,
        .preferences = holders.global().preferences(),
        .quicBlock = quicBlock(),
        .flushDnsCache = [] { return mihomoCore().flushDnsCache(); },
        .flushFakeIp = [] { return mihomoCore().flushFakeIp(); },
        .dnsQuery = [](QString name, QString type) { return mihomoCore().dnsQuery(name, type); },
        .getMemory = [] { return mihomoCore().getMemory(); },
        .getConnections = [] { return mihomoCore().getConnections(); },
        .todayTraffic =
            [] {
                // Read at each call, so the pair, upload first and then download, is current
                // whenever the caller asks.
                const TrafficStats& stats = TrafficStats::instance();
                return std::pair { stats.dayUp(), stats.dayDown() };
            },
        .updateGeoDatabases = [] { return mihomoCore().updateGeoDatabases(); },
        .exportLogs = [&controller] { return controller.exportLogs(); },
        .savePreferences = [&controller] { controller.savePreferences(); },
        .setupClashConfigDebounce = [&controller] { controller.setupClashConfigDebounce(); },
        .applyProfileDebounce = [&controller](bool silence) { controller.applyProfileDebounce(silence); },
        .resetTunAdminDenied = [&controller] { controller.resetTunAdminDenied(); },
        .uninstallTunComponent = [&controller] { return controller.uninstallTunComponent(); },
        .checkIsAdmin = [] { return systemFacade().checkIsAdmin(); },
        .markIpv6UserChoice = [] { return ipv6AutoEnable().markUserChoice(); },
        .toast = [](const QString& text, ToastKind kind) { DialogService::showNotifier(text, kind); },
        .message
        = [](QString title,
             QString message) { return DialogService::instance()->showMessage(std::move(title), std::move(message)); },
        .dialog
        = [](QUrl component,
             QObject* model) { return DialogService::instance()->showCommonDialog(std::move(component), model); },
        .sheet
        = [](QUrl component,
             QObject* model) { return SheetService::instance()->showSheet(std::move(component), model, viewWidth()); },
        .changeMode = [&controller](Mode mode) { controller.proxyChanges().changeMode(mode); },
        .openPage
        = [](QUrl component, QObject* model, QString, bool owned) { detachTask(showPage(component, model, owned)); },
        .pushRoute =
            [routerRef](const QString& location) {
                if (routerRef)
                    routerRef->pushLocation(location);
            },
        .osVersionLabel = [] { return osVersionLabel(); },
        .executableDir = [] { return QCoreApplication::applicationDirPath(); },
        // The core file the client starts, asked once per About page (bounded:
        // a core that hangs is killed after three seconds).
        .coreVersionLine
        = [] { return DesktopMihomoProcess::versionLine(appPath().corePath(), std::chrono::seconds(3)); },
    };
}

namespace {

// The variable exists only for its initialiser, which runs before main and adds the installer;
// nothing reads the value.
[[maybe_unused]] const bool installed = addPageInstaller([](const PageInstallContext& context) {
    // Bound to the objects themselves, so the factory below does not depend on the context, which
    // need not live beyond this call.
    AppController& controller = context.controller;
    HolderContainer& holders = context.holders;
    Router& router = context.router;
    registerToolsPages(router,
                       [&controller, &holders, &router] { return toolsServicesFor(controller, holders, router); });
});

} // namespace

void registerToolsPages(Router& router, std::function<ToolsServices()> services)
{
    // The handler keeps its own copy of the factory and calls it for each page, so no two tools
    // pages share a model. What has to last from one page to the next is therefore kept in
    // toolsGuards(). An empty factory would throw only when the page is opened, not here.
    router.registerPage(QStringLiteral("tools"), [services](const QString&, const QVariant&) {
        return RoutePage { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/ToolsPage.qml")),
                           new ToolsModel(services()) };
    });
}

} // namespace kestivo
