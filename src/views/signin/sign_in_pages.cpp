/*
 * Builds the signed-out pages and ties their models to the session, the storage and the router.
 * Registration stores one builder per route, and a builder makes a fresh model each time its page
 * opens. The models know nothing of these services: they receive callbacks, most of which forward
 * to the session's notifier or its mode manager. Those callbacks hold plain pointers and
 * references, so the router, the holders and the notifier must outlive the pages. The login page
 * opens the other two pages through the router and the mail login as a sheet.
 */
#include "views/signin/sign_in_pages.h"

#include "account/panel/customer_service_helper.h"
#include "account/panel/guest_config_provider.h"
#include "account/panel/panel_providers.h"
#include "account/services/oss_mode_manager.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"
#include "state/holders/app_config_notifier.h"
#include "ui/board_notification.h"
#include "ui/dialog_service.h"
#include "ui/router.h"
#include "views/signin/board_login_session.h"
#include "views/signin/captcha_blocked_dialog.h"
#include "views/signin/forgot_password_page_model.h"
#include "views/signin/language_selector_model.h"
#include "views/signin/login_page_model.h"
#include "views/signin/mail_login_sheet_model.h"
#include "views/signin/register_page_model.h"
#include "views/signin/token_expired_dialog.h"
#include "widgets/sheet_service.h"

namespace kestivo {

namespace {

// Full resource paths of the QML files. Moving or renaming a page needs the same change here, and
// a path that does not match shows up only at run time.
const QUrl kLoginPage { QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/LoginPage.qml") };
const QUrl kRegisterPage { QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/RegisterPage.qml") };
const QUrl kForgotPasswordPage { QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/ForgotPasswordPage.qml") };

// Uses the aliasing constructor with an empty owner: the pointer is not null, yet there is no
// reference count behind it, so dropping the last copy deletes nothing.
std::shared_ptr<account::BoardStorageService> processStorage()
{
    // The storage service lives for the process; pages only borrow it.
    return { std::shared_ptr<void> {}, &account::AccountStorageProviders::storageService() };
}

RegisterPageModel* makeRegisterPage(Router& router, account::BoardUserAuthNotifier& notifier)
{
    auto modes = notifier.modes();
    account::BoardUserAuthNotifier* session = &notifier;
    // Only what depends on this session or router is set. The configuration callbacks and the
    // other form services stay empty for the model's constructor to fill, and the close delay
    // keeps its default of one second.
    RegisterPageDeps deps {
        .resolveMode = [modes](QString email) -> QCoro::Task<std::optional<int>> {
            // Without a mode manager the answer is none, which the model turns into its
            // "checkNetwork" toast before it ever calls switchMode.
            if (!modes)
                co_return std::nullopt;
            const std::optional<int> mode = co_await modes->resolveModeForRegistration(email);
            co_return mode;
        },
        .switchMode = [modes](int mode) -> QCoro::Task<> {
            // No invalidation of the guest configuration is needed here, because the model does
            // that itself once the switch has completed.
            if (modes)
                co_await modes->switchTo(mode);
        },
        .form = { .close = [&router] { router.pop(); } },
        .registerAccount
        = [session](
              QString email, QString password, std::optional<QString> invite, QString code,
              std::optional<Json> fields) { return session->registerAccount(email, password, invite, code, fields); },
        .errorMessage = [session] { return session->state().errorMessage; },
        .lastError = [session] { return session->lastError(); },
        .storage = processStorage(),
        .showInviteRequired =
            [] {
                // The callback has to return at once, so the dialog runs as a detached task. The
                // lambda captures nothing, which matters because the closure is gone at the end of
                // the statement while its coroutine is still waiting.
                detachTask([]() -> QCoro::Task<> {
                    // The texts are locals of the coroutine and so stay alive until the dialog has
                    // closed.
                    const QString title = localizedText(TextKey("inviteCodeRequired"));
                    const QString body = localizedText(TextKey("inviteCodeRequiredMessage"));
                    const std::optional<QString> confirm = localizedText(TextKey("iUnderstand"));
                    co_await DialogService::instance()->showMessage(title, body, confirm, /*cancelable=*/false);
                }());
            },
        .showCaptchaBlocked = [](const QString& message) { detachTask(showCaptchaBlockedDialog(message)); },
    };
    return new RegisterPageModel(std::move(deps));
}

ForgotPasswordPageModel* makeForgotPasswordPage(Router& router, account::BoardUserAuthNotifier& notifier)
{
    auto modes = notifier.modes();
    account::BoardUserAuthNotifier* session = &notifier;
    ForgotPasswordDeps deps {
        .form = { .close = [&router] { router.pop(); } },
        .moveToAccountSource = [modes](QString email) -> QCoro::Task<> {
            if (!modes)
                co_return;
            // Unlike the registration's lookup, this one yields a decision that always carries a
            // mode, so there is no "undecided" case to report.
            const account::OssModeDecision decision = co_await modes->resolveModeForEmail(email);
            co_await modes->switchTo(decision.mode);
            // Comes after the switch, so the next read asks the new source. If the switch throws,
            // this line is skipped and the error goes to the caller.
            account::configProvider().invalidate();
        },
        .resetPassword = [session](QString email, QString password,
                                   QString code) { return session->resetPassword(email, password, code); },
        .errorMessage = [session] { return session->state().errorMessage; },
        .lastError = [session] { return session->lastError(); },
    };
    return new ForgotPasswordPageModel(std::move(deps));
}

const QUrl kMailLoginSheet { QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/MailLoginSheet.qml") };

void openMailLoginSheet(account::BoardUserAuthNotifier& notifier, const QString& email, double viewWidth)
{
    auto modes = notifier.modes();
    account::BoardUserAuthNotifier* session = &notifier;
    // The same session wiring as for the pages, but closing ends the sheet instead of popping a
    // route, and a move to another source leaves the guest configuration as it is.
    MailLoginDeps deps {
        .form = { .close = [] { SheetService::instance()->close({}); } },
        .moveToAccountSource = [modes](QString address) -> QCoro::Task<> {
            if (!modes)
                co_return;
            const account::OssModeDecision decision = co_await modes->resolveModeForEmail(address);
            co_await modes->switchTo(decision.mode);
        },
        .sendLink = [](QString address) { return boardsdk::BoardSDK::instance().sendLoginMailLink(address); },
        .signIn = [session](QString address, QString code) { return session->loginWithMailVerify(address, code); },
        .errorMessage = [session] { return session->state().errorMessage; },
        .lastError = [session] { return session->lastError(); },
        .errorDetail = [session] { return session->state().errorDetail; },
        .showFailure
        = [](const QString& message, std::exception_ptr error,
             std::optional<QString> detail) { detachTask(BoardNotification::showFailure(message, error, detail)); },
    };
    auto* model = new MailLoginSheetModel(email, std::move(deps));
    // Sheet, model and width are passed as arguments, not captured. Parameters are copied into the
    // coroutine frame, while captures live in the temporary closure, which is destroyed as soon as
    // the coroutine first suspends and control returns here.
    detachTask([](QUrl sheet, MailLoginSheetModel* content, double width) -> QCoro::Task<> {
        co_await SheetService::instance()->showSheet(sheet, content, width);
    }(kMailLoginSheet, model, viewWidth));
}

/// Opens a signed-out page above the sign-in page; completes when it closes.
QCoro::Task<> openAbove(Router& router, QString location)
{
    // The location is taken by value because the coroutine may still be waiting after the caller's
    // string is gone. The page is pushed before the task is handed back, since QCoro tasks start
    // at once.
    auto closed = router.push(location);
    co_await std::move(closed);
}

} // namespace

void registerSignInPages(Router& router, HolderContainer& holders)
{
    // The notifier is looked up when the page opens, not at registration, so registering the
    // routes does not create the session.
    router.registerPage(QStringLiteral("register"), [&router, &holders](const QString&, const QVariant&) {
        return RoutePage { kRegisterPage, makeRegisterPage(router, holders.get(account::boardUserAuthProvider)) };
    });
    router.registerPage(QStringLiteral("forgot_password"), [&router, &holders](const QString&, const QVariant&) {
        return RoutePage { kForgotPasswordPage,
                           makeForgotPasswordPage(router, holders.get(account::boardUserAuthProvider)) };
    });
    router.registerPage(QStringLiteral("login"), [&router, &holders](const QString&, const QVariant&) {
        auto& notifier = holders.get(account::boardUserAuthProvider);
        // Shared between the model's session member and the showFailure callback, so it lives as
        // long as either of them.
        auto session = std::make_shared<BoardLoginSession>(notifier);
        // Copied into the mail login callback, which runs after this builder has returned and its
        // locals are gone.
        account::BoardUserAuthNotifier* auth = &notifier;
        LoginPageDeps deps {
            .init = account::initializationProvider(),
            .storage = processStorage(),
            .modes = notifier.modes(),
            .session = session,
            .successToast = [](const QString& text) { DialogService::showNotifier(text, ToastKind::success); },
            .showFailure = [session](const QString& message) { session->showFailure(message); },
            .showExpiryNotice = [] { return showTokenExpiredDialog(); },
            .openRegister = [&router] { return openAbove(router, QStringLiteral("/register")); },
            .openForgotPassword = [&router] { return openAbove(router, QStringLiteral("/forgot-password")); },
            .openMailLogin
            = [auth](const QString& email, double viewWidth) { openMailLoginSheet(*auth, email, viewWidth); },
            .openSupport = [] { account::CustomerServiceHelper::open(); },
        };
        auto* model = new LoginPageModel(std::move(deps));
        // Made after the login model because its constructor takes that model, and handed over
        // before the page reaches the router.
        model->setLanguages(new LanguageSelectorModel(holders.get(appSettingProvider), model));
        return RoutePage { kLoginPage, model };
    });
}

} // namespace kestivo
