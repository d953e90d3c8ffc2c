/*
 * Connects page names to the QML files and models behind them. registerToolPages() hands the
 * router factories that run when a page is opened; each builds a struct of callbacks into the
 * controller, core or dialogs and creates the model with it, so the models need not know those
 * objects. The factories hold the holders and the controller by reference, so both must outlive
 * the router's use of them. Location changes also set the current page label through
 * pageLabelOf().
 */
#include "views/tools/tool_pages.h"

#include "app/controller/app_controller.h"
#include "core/facade/mihomo_core.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "views/tools/add_rule_dialog_model.h"
#include "views/tools/connections_model.h"
#include "views/tools/logs_model.h"
#include "views/tools/override_profile_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

namespace kestivo {

namespace {

QUrl pageUrl(const char* file)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/tools/") + QLatin1String(file));
}

QCoro::Task<bool> confirm(QString title, QString text)
{
    // A dialog closed without an answer counts as a refusal, so nothing is deleted or closed by
    // dismissing it.
    const std::optional<bool> answer = co_await DialogService::instance()->showMessage(title, text);
    co_return answer.value_or(false);
}

} // namespace

std::optional<PageLabel> pageLabelOf(const QString& location)
{
    // The query is cut off first, so "/logs?x=1" is matched as "/logs".
    const QString path = location.section(u'?', 0, 0);
    auto under = [&path](const char* root) {
        const QLatin1String prefix(root);
        // Requiring the slash keeps whole path segments apart: "/logs/a" is under "/logs",
        // "/logsfoo" is not.
        return path == prefix || path.startsWith(prefix + u'/');
    };
    if (under("/logs"))
        return PageLabel::logs;
    if (under("/mine/tools"))
        return PageLabel::tools;
    if (under("/mine/invite"))
        return PageLabel::invite;
    if (under("/plans"))
        return PageLabel::plans;
    if (under("/proxies"))
        return PageLabel::proxies;
    // Compared exactly, since the root is a prefix of every absolute path.
    if (path == QLatin1String("/"))
        return PageLabel::xboard;
    return std::nullopt;
}

void registerToolPages(const ToolPagesDeps& deps)
{
    HolderContainer& holders = deps.holders;
    AppController& controller = deps.controller;

    QObject::connect(&deps.router, &Router::locationChanged, &deps.router, [&holders, &router = deps.router] {
        // A location without a label, such as "/mine", leaves the previous label in place.
        if (const std::optional<PageLabel> label = pageLabelOf(router.location()))
            holders.get(currentPageLabelProvider).setValue(*label);
    });

    const Router::PageFactory logsPage = [&holders, &controller](const QString&, const QVariant&) {
        LogsDeps logs {
            .holders = holders,
            .exportLogs = [&controller] { return controller.exportLogs(); },
            .showMessage =
                [](QString title, QString text) {
                    DialogService::instance()->showMessage(title, text, std::nullopt, /*cancelable=*/false);
                },
        };
        return RoutePage { pageUrl("LogsView.qml"), new LogsModel(logs) };
    };
    // The same page is a tab of its own and a row of the tools page.
    deps.router.registerPage(QStringLiteral("logs"), logsPage);
    deps.router.registerPage(QStringLiteral("tools_logs"), logsPage);

    deps.router.registerPage(QStringLiteral("connections"), [&holders, &controller](const QString&, const QVariant&) {
        // Fetched when the page opens, not at registration; the callbacks below then keep this
        // reference for as long as the model lives.
        MihomoCore& core = controller.core();
        ConnectionsDeps connections {
            .holders = holders,
            .fetch = [&core] { return core.tryGetConnections(); },
            .closeOne = [&core](QString id) { core.closeConnection(id); },
            .closeAll = [&core] { return core.closeConnections(); },
            .confirm = confirm,
            .notify = [](QString text) { DialogService::showNotifier(text); },
            .copy = [](QString text) { QGuiApplication::clipboard()->setText(text); },
        };
        return RoutePage { pageUrl("ConnectionsView.qml"), new ConnectionsModel(connections) };
    });

    deps.router.registerPage(
        QStringLiteral("custom_rules"), [&holders, &controller](const QString& location, const QVariant& extra) {
            // The profile comes as the extra value or as "?id=" in the location.
            QString profileId = extra.isValid()
                ? extra.toString()
                : QUrlQuery(QUrl(location).query()).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
            // A valid extra value wins even when it is empty; the query is then not read and the
            // current profile is used. A location ending in "?id=abc" without an extra gives
            // "abc". With no current profile either, the id stays empty.
            if (profileId.isEmpty())
                profileId = holders.get(currentProfileIdProvider).state().value_or(QString());
            ClashSetupPipeline& pipeline = controller.pipeline();
            // The model gets its reading, set-up and dialogs only through these callbacks, which
            // is what lets tests replace them.
            OverrideProfileDeps rules {
                .holders = holders,
                .readProfileConfig = [&pipeline](QString id) { return pipeline.getProfileConfig(id); },
                .setupDebounce = [&controller] { controller.setupClashConfigDebounce(); },
                .addRuleDialog = showAddRuleDialog,
                .confirm = confirm,
            };
            return RoutePage { pageUrl("OverrideProfileView.qml"), new OverrideProfileModel(rules, profileId) };
        });
}

} // namespace kestivo
