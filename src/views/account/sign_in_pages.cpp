/*
 * Registers the "login" route with the router. When the route's factory runs, it gathers the
 * page's services from the holder container and the account providers, builds the page model from
 * them and returns it with the QML address.
 */
#include "views/account/sign_in_pages.h"

#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_providers.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "common/holder_container.h"
#include "providers/app_config_notifier.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "views/account/board_login_session.h"
#include "views/account/language_selector_model.h"
#include "views/account/login_page_model.h"

namespace kestivo {

namespace {

const QUrl kLoginPage { QStringLiteral("qrc:/qt/qml/Kestivo/views/account/LoginPage.qml") };

} // namespace

void registerSignInPages(Router& router, HolderContainer& holders)
{
    // The container is captured by reference, so it must outlive the registered factory.
    router.registerPage(QStringLiteral("login"), [&holders](const QString&, const QVariant&) {
        auto& notifier = holders.get(account::boardUserAuthProvider);
        // Shared because two places hold it: deps.session and the showFailure callback below,
        // which keeps the session alive for as long as the callback exists.
        auto session = std::make_shared<BoardLoginSession>(notifier);
        LoginPageDeps deps;
        deps.init = account::initializationProvider();
        // The storage service lives for the process; the page only borrows it.
        deps.storage = std::shared_ptr<account::BoardStorageService>(
            std::shared_ptr<void> {}, &account::AccountStorageProviders::storageService());
        deps.modes = notifier.modes();
        deps.session = session;
        deps.successToast = [](const QString& text) { DialogService::showNotifier(text, ToastKind::success); };
        deps.showFailure = [session](const QString& message) { session->showFailure(message); };
        deps.openSupport = [] { account::CustomerServiceHelper::open(); };
        auto* model = new LoginPageModel(std::move(deps));
        // The selector is built with a pointer to the page model, so the model must exist first
        // and receives the selector through a setter rather than through the deps.
        model->setLanguages(new LanguageSelectorModel(holders.get(appSettingProvider), model));
        return RoutePage { kLoginPage, model };
    });
}

} // namespace kestivo
