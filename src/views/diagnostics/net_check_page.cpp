/*
 * Connects the network check's page to the running application. A static constant hands an
 * installer to addPageInstaller(); when that runs, it registers a factory for the route, and each
 * call of the factory builds new dependencies and a new model.
 */
#include "views/diagnostics/net_check_page.h"

#include "app/connect/vpn_lifecycle.h"
#include "common/http_environment.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "ui/zuvi_toast.h"
#include "views/diagnostics/net_check_page_model.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestivo {

void registerNetCheckPage(Router& router, HolderContainer& holders)
{
    // The factory keeps a reference to the holders, so they must live as long as the router can
    // open the page.
    router.registerPage(QStringLiteral("net_check"), [&holders](const QString&, const QVariant&) {
        NetCheckPageDeps deps {
            .check = std::make_shared<NetCheck>(NetCheck::systemDeps()),
            .targets = NetCheckTargets::fromBuildValues(),
            .connectionStart = [] { return VpnLifecycleService::instance().startTime(); },
            .mixedPort =
                [] {
                    // The environment is read at each call. Its port function may be unset, which
                    // gives 0.
                    const auto& port = HttpEnvironment::current().mixedPort;
                    return port ? port() : 0;
                },
            .runTime = holders.get(runTimeProvider).node(),
            .copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); },
            .toastSuccess = [](const QString& text) { ZuviToast::success(text); },
        };
        return RoutePage { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/diagnostics/NetCheckPage.qml")),
                           new NetCheckPageModel(std::move(deps)) };
    });
}

namespace {

// Exists for the side effect of its initializer; nothing reads it.
[[maybe_unused]] const bool installed = addPageInstaller(
    [](const PageInstallContext& context) { registerNetCheckPage(context.router, context.holders); });

} // namespace

} // namespace kestivo
