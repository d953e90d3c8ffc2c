// The unlock check's route: the tools row pushes it; the page's probes go
// through the port of the core the application runs.

#include "subscription/subscription_downloader.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "views/diagnostics/unlock_check_model.h"

namespace kestivo {

namespace {

[[maybe_unused]] const bool installed = addPageInstaller([](const PageInstallContext& context) {
    context.router.registerPage(QStringLiteral("unlock_check"), [](const QString&, const QVariant&) {
        UnlockCheckDeps deps {
            .proxyPort = []() -> std::optional<int> {
                const auto& port = subscription::SubscriptionDownloader::runningCoreProxyPort;
                return port ? port() : std::nullopt;
            },
        };
        return RoutePage { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/diagnostics/UnlockCheckPage.qml")),
                           new UnlockCheckModel(std::move(deps)) };
    });
});

} // namespace

} // namespace kestivo
