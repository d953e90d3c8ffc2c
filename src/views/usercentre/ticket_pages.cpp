/*
 * Connects the ticket pages to the application: it registers the list and the detail page with the
 * router and fills their dependencies with the real SDK, dialogs, sheets and image host. The page
 * models know only the callables given here. A tapped ticket goes through openDetail() to a
 * location carrying its id, which the detail page's factory reads back. Nothing here is visible
 * outside; the static at the end is what brings it into play.
 */
#include "account/config/board_config.h"
#include "account/providers/account_data_providers.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "desktop/web_view_environment.h"
#include "l10n/app_localizations.h"
#include "state/holders/holder_container.h"
#include "ui/dialog_service.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "usercentre/imgbb_service.h"
#include "views/usercentre/create_ticket_sheet_model.h"
#include "views/usercentre/panel_read_value.h"
#include "views/usercentre/ticket_detail_page_model.h"
#include "views/usercentre/ticket_page_model.h"
#include "widgets/sheet_service.h"

#include <QGuiApplication>
#include <QUrlQuery>
#include <QWindow>

namespace kestivo {

namespace {

const QUrl kTicketPage(QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/TicketPage.qml"));
const QUrl kTicketDetailPage(QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/TicketDetailPage.qml"));
const QUrl kCreateTicketSheet(QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/CreateTicketSheet.qml"));
// openDetail() appends the id as a query, so this must be a route that ends at the ticket_detail
// page below.
const QString kDetailLocation = QStringLiteral("/mine/tickets/detail");

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

void toast(QString message, ToastKind kind)
{
    DialogService::showNotifier(message, kind);
}

// Width of the focused window, else of the first top-level one, else 400 when there is no window
// at all.
double viewWidth()
{
    if (const QWindow* window = QGuiApplication::focusWindow())
        return window->width();
    const auto windows = QGuiApplication::topLevelWindows();
    return windows.isEmpty() ? 400.0 : double(windows.first()->width());
}

QCoro::Task<> sdkReady()
{
    co_await account::ensureSdkReadyFromWidget();
}

// The parameters are taken by value and the service is a local, so all three live in the
// coroutine's frame until the upload is done.
QCoro::Task<QString> uploadToImageHost(QString apiKey, QString filePath)
{
    usercentre::ImgBBService service(apiKey);
    co_return co_await service.uploadImage(filePath);
}

ImageAttachDeps imageDeps()
{
    // The key is given as a function, not a value, so each upload reads the configuration as it is
    // then.
    return ImageAttachDeps {
        .apiKey = [] { return account::BoardConfig::imgbbApiKey(); },
        // No picker: the page's own file dialog picks.
        .upload = uploadToImageHost,
        .toast = toast,
    };
}

QCoro::Task<bool> createOnPanel(QString subject, QString message, int level)
{
    co_return co_await boardsdk::BoardSDK::instance().ticket().createTicket(subject, message, level);
}

// Returns without waiting for the sheet; the caller learns of a new ticket through onCreated
// alone.
void openNewTicketSheet(std::function<void()> onCreated)
{
    CreateTicketDeps deps {
        .ensureReady = sdkReady,
        .create = createOnPanel,
        .onCreated = std::move(onCreated),
        .close = [] { SheetService::instance()->close({}); },
        .toast = toast,
        .images = imageDeps(),
    };
    detachTask(SheetService::instance()->showSheet(kCreateTicketSheet, new CreateTicketSheetModel(std::move(deps)),
                                                   viewWidth()));
}

// The task ends when the push does, which the list page takes as the user having left the ticket
// and the cue to refresh.
QCoro::Task<> openDetail(Router* router, qint64 id)
{
    // For ticket 42 the location is /mine/tickets/detail?id=42.
    co_await router->push(kDetailLocation + QStringLiteral("?id=") + QString::number(id));
}

// Passes the dialog's optional on unchanged; closeSteps() goes ahead only on true.
QCoro::Task<std::optional<bool>> askClose()
{
    co_return co_await DialogService::instance()->showChoice(text("closeTicket"), text("closeTicketConfirm"),
                                                             text("confirmClose"), text("cancel"));
}

QCoro::Task<bool> replyOnPanel(qint64 id, QString message)
{
    co_return co_await boardsdk::BoardSDK::instance().ticket().replyTicket(id, message);
}

QCoro::Task<bool> closeOnPanel(qint64 id)
{
    co_return co_await boardsdk::BoardSDK::instance().ticket().closeTicket(id);
}

// The factories keep references to the router and the holders, so both must outlive the
// registration. Each visit builds a new model.
void registerTicketPages(Router& router, HolderContainer& holders)
{
    router.registerPage(QStringLiteral("tickets"), [&router, &holders](const QString&, const QVariant&) {
        // now is left out here and in the detail page, so both models fall back to the system
        // clock.
        TicketPageDeps deps {
            .tickets = panelValue(holders.use(account::getTicketsProvider)),
            .openTicket = [router = &router](qint64 id) { return openDetail(router, id); },
            .openNewTicket = openNewTicketSheet,
        };
        return RoutePage { kTicketPage, new TicketPageModel(std::move(deps)) };
    });
    router.registerPage(QStringLiteral("ticket_detail"), [&holders](const QString& location, const QVariant&) {
        // From /mine/tickets/detail?id=42 the query is id=42 and the result 42, read as 64 bits
        // like the ids themselves.
        const qint64 id = QUrlQuery(QUrl(location).query()).queryItemValue(QStringLiteral("id")).toLongLong();
        TicketDetailDeps deps {
            .ticketId = id,
            .ticket = panelValue(holders.use(account::getTicketProvider, id)),
            .ensureReady = sdkReady,
            .reply = replyOnPanel,
            .close = closeOnPanel,
            .confirmClose = askClose,
            .toast = toast,
            .openLink = [](QString url) { detachTask(launchExternalSafely(url)); },
            .images = imageDeps(),
        };
        return RoutePage { kTicketDetailPage, new TicketDetailPageModel(std::move(deps)) };
    });
}

// The variable exists for its initialiser, which adds the installer during static initialisation,
// before main() on the usual platforms. The pages themselves are registered only when the
// installer is run with its context.
[[maybe_unused]] const bool installed
    = addPageInstaller([](const PageInstallContext& context) { registerTicketPages(context.router, context.holders); });

} // namespace

} // namespace kestivo
