/*
 * Connects the invitation page and its dialogs to the running application: clipboard, dialog
 * service, configuration and panel client. The route handler builds a fresh model from
 * invitePageDepsFor, whose callbacks later create the link, transfer and withdrawal dialogs on
 * request. The page and the latter two dialogs share one notifier, so they work on the same
 * invitation state.
 */
#include "views/usercentre/invite_page.h"

#include "account/config/board_config.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_diagnosis.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "state/holders/holder_container.h"
#include "ui/dialog_service.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "usercentre/invite_site_url.h"
#include "views/usercentre/invite_link_dialog_model.h"
#include "views/usercentre/invite_page_model.h"
#include "views/usercentre/transfer_dialog_model.h"
#include "views/usercentre/withdraw_dialog_model.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestivo {

namespace {

const QUrl kInvitePage { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/InvitePage.qml") };
const QUrl kTransferDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/TransferDialog.qml") };
const QUrl kWithdrawDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/WithdrawDialog.qml") };
const QUrl kLinkDialog { QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/InviteLinkDialog.qml") };

void toast(QString message, ToastKind kind)
{
    DialogService::showNotifier(message, kind);
}

void copyText(QString text)
{
    // The clipboard pointer is checked, so without one the copy does nothing.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// Closes with an empty result and passes on whether the service closed the dialog;
// InviteDialogModel shows its success toast only on true.
bool closeDialog(QObject* model)
{
    return DialogService::instance()->closeFor(model, QVariant());
}

void show(QUrl component, QObject* model)
{
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine frame, while captures would die with the lambda object when show returns,
    // before the dialog is done.
    auto shown = [](QUrl url, QObject* dialogModel) -> QCoro::Task<> {
        co_await DialogService::instance()->showCommonDialog(url, dialogModel);
    };
    detachTask(shown(std::move(component), model));
}

QCoro::Task<Json> userConfig()
{
    // The client must be ready before its HTTP service is asked for; a failure here reaches the
    // awaiting dialog.
    co_await account::ensureSdkReadyFromWidget();
    co_return co_await boardsdk::BoardSDK::instance().httpService()->getRequest(QStringLiteral("/user/comm/config"));
}

std::optional<QString> panelUrl()
{
    // Before the remote configuration is loaded there is no panel address.
    try {
        // Throws when there is no address yet; the page gets an empty optional instead, so
        // building links does not fail on it.
        return account::BoardConfig::panelUrl();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// The site address callback keeps a reference to holders, so the container must outlive the page
// model. Configuration values are read at each call, so a later load is picked up without
// rebuilding the page.
InvitePageDeps invitePageDepsFor(HolderContainer& holders)
{
    const auto invite = holders.shared(usercentre::inviteProvider);
    // Captures the shared notifier by value and makes a new set of dependencies for each dialog,
    // so a dialog does not depend on the page staying alive.
    auto dialogDeps = [invite] {
        // The scheduler is left null, which makes sendRequest wait on the system clock.
        return InviteDialogDeps {
            .invite = invite,
            .toast = toast,
            .close = closeDialog,
            .userConfig = userConfig,
        };
    };
    return InvitePageDeps {
        .invite = invite,
        .siteUrl = [&holders] { return holders.get(usercentre::panelSiteUrlProvider).lookup(); },
        .inviteDomain = []() -> std::optional<QString> { return account::BoardConfig::inviteDomain(); },
        .panelUrl = panelUrl,
        .copy = copyText,
        .toast = toast,
        .showLink =
            [](QString link) {
                InviteLinkDeps d {
                    .copy = copyText,
                    .toast = toast,
                    .close = closeDialog,
                };
                show(kLinkDialog, new InviteLinkDialogModel(std::move(link), std::move(d)));
            },
        .openTransfer = [dialogDeps] { show(kTransferDialog, new TransferDialogModel(dialogDeps())); },
        .openWithdraw = [dialogDeps] { show(kWithdrawDialog, new WithdrawDialogModel(dialogDeps())); },
        .diagnose = [] { return account::PanelDiagnosis::diagnosePanelUnreachable(); },
        .hasCustomerService = [] { return account::BoardConfig::hasCustomerService(); },
        .openSupport = [] { account::CustomerServiceHelper::open(); },
    };
}

void registerInvitePage(Router& router, HolderContainer& holders)
{
    router.registerPage(QStringLiteral("invite"), [&holders](const QString&, const QVariant&) {
        return RoutePage { kInvitePage, new InvitePageModel(invitePageDepsFor(holders)) };
    });
}

namespace {

// Evaluated during static initialization, so the page adds itself without being named in a central
// list.
[[maybe_unused]] const bool installed
    = addPageInstaller([](const PageInstallContext& context) { registerInvitePage(context.router, context.holders); });

} // namespace

} // namespace kestivo
