// The sign-in page as drawn by the shipped skin over its real view model:
// the button while the panel side starts, the failure and unreadable
// banners, the form's errors, the links, and signing in by pressing.

#include "account/config/remote_config_manager.h"
#include "account/storage/board_storage_service.h"
#include "l10n/localization.h"
#include "login_page_fixture.h"
#include "support/async_test.h"
#include "ui/login_slots.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class LoginPageTest : public test::LoginPageFixture {
protected:
    QString textOf(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
};

TEST_F(LoginPageTest, AFailedStartWithItsDiagnosisRetryAndTheLoadingButton)
{
    auto owned = page();
    // The fixture takes the model over in show() and keeps it until TearDown, so the plain pointer
    // is good for the whole test.
    auto* model = owned.get();
    ASSERT_NO_FATAL_FAILURE(show(std::move(owned)));
    // Found by type, and the same object is read again in each later state, so its label and
    // pressable must follow the model.
    auto* action = root->findChild<LoginAction*>();
    ASSERT_NE(action, nullptr);

    // The remote configuration was never set up: the start (after the
    // first frame) fails and the banner says a diagnosis runs, then what it
    // found.
    ASSERT_TRUE(waitUntil([&] { return init->state().status == InitializationStatus::failed; }, 10s));
    // The model changes first; the bindings and the drawn page get time to follow.
    settle(50);
    EXPECT_EQ(textOf("init-fail-text"), "Checking network…");
    EXPECT_EQ(action->property("label").toString(), "Login");
    EXPECT_TRUE(action->property("pressable").toBool());
    diagnosis->complete(NetDiagnosis { NetVerdict::hijacked, {} });
    // Completing only makes the answer available. The waiting coroutine still has to resume and
    // store its verdict.
    ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
    settle(50);
    EXPECT_EQ(textOf("init-fail-text"), model->bannerText());
    // Needed beside the comparison above, which would also hold if the page and the model were
    // both stuck on the checking text.
    EXPECT_NE(model->bannerText(), "Checking network…");
    grabBoth(QStringLiteral("login-failure"));

    // "Retry" starts over and the next failure runs a new diagnosis.
    diagnosis = Completer<NetDiagnosis>::create();
    // The fresh completer has to be in place before the press: the old one already has its answer,
    // so the checking text would not last long enough to be read.
    tap(find("login-banner-retry"));
    ASSERT_TRUE(waitUntil([&] { return diagnoses == 2; }, 10s));
    settle(50);
    EXPECT_EQ(textOf("init-fail-text"), "Checking network…");
    diagnosis->complete(NetDiagnosis { NetVerdict::offline, {} });
    ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));

    // While a start runs, the banner is gone and the button reads "Loading
    // configuration..." and does nothing.
    init->source()->set(InitializationState { InitializationStatus::checkingDomain, {}, {}, {}, {} });
    // The state was written straight to its source. The retried start has already failed, so the
    // page stays in checkingDomain for the checks that follow.
    settle(50);
    EXPECT_EQ(find("login-banner"), nullptr);
    EXPECT_EQ(action->property("label").toString(), "Loading configuration...");
    EXPECT_FALSE(action->property("pressable").toBool());
    // Goes through the window like a real press, so it tests that the button ignores it, not only
    // that the property says so.
    tap(find("login-submit"));
    EXPECT_TRUE(session->calls.isEmpty());
    grabBoth(QStringLiteral("login-loading"));

    // An unreadable configuration while nothing failed has its own banner.
    RemoteConfigManager::configUnreadable().setState(true);
    settle(50);
    EXPECT_EQ(textOf("config-unreadable-text"),
              "Could not read app configuration. Please update the app or contact support");
    grabBoth(QStringLiteral("login-unreadable"));
    // The flag is reached through a static function and would carry over into later tests.
    RemoteConfigManager::configUnreadable().setState(false);
    settle(50);
    EXPECT_EQ(find("login-banner"), nullptr);
}

TEST_F(LoginPageTest, PressingSignsInWithTheTypedFormAndTheLinksOpenTheirPages)
{
    // Stored before the page is shown, because the page loads them as it opens. The last argument
    // marks them as remembered; with false only the e-mail would be filled in.
    await(storage->saveCredentials("saved@example.com", "kept-secret", true));
    int registers = 0;
    int resets = 0;
    auto d = deps();
    auto registered = Completer<bool>::create();
    // Stays suspended until the test completes `registered`, which stands for the user coming back
    // from the registration page. The completer is captured by value, the counters by reference.
    d.openRegister = [&, registered]() -> QCoro::Task<> {
        ++registers;
        auto pending = registered;
        co_await pending->future();
    };
    d.openForgotPassword = [&]() -> QCoro::Task<> {
        ++resets;
        co_return;
    };
    auto owned = std::make_unique<LoginPageModel>(std::move(d));
    auto* model = owned.get();
    ASSERT_NO_FATAL_FAILURE(show(std::move(owned)));
    ASSERT_TRUE(waitUntil([&] { return init->state().status == InitializationStatus::failed; }, 10s));
    diagnosis->complete(NetDiagnosis { NetVerdict::serverUnreachable, {} });
    settle(50);

    // The saved, remembered credentials are in the fields.
    EXPECT_EQ(find("login-email")->property("text").toString(), "saved@example.com");
    EXPECT_EQ(find("login-password")->property("text").toString(), "kept-secret");
    // The box has no text to read, so its tick is recognised by the accent colour.
    EXPECT_EQ(find("login-remember-box")->property("color").value<QColor>(), model->accentLight());
    // Neither support nor mail login is offered by this configuration.
    EXPECT_EQ(find("login-support"), nullptr);
    // deps() answers false for both offers. The Chinese test below turns them on and finds the
    // same two items.
    EXPECT_EQ(find("login-mail-link"), nullptr);

    // A bad e-mail and an empty password: the fields say so, nothing is sent.
    model->setEmail(QStringLiteral("no-at-sign"));
    model->setPassword(QString());
    // One press reports both fields: "no-at-sign" has no @ and the password is empty. The messages
    // are simply the field names.
    tap(find("login-submit"));
    settle(50);
    EXPECT_TRUE(session->calls.isEmpty());
    EXPECT_EQ(find("login-email")->property("errorText").toString(), "Email");
    EXPECT_EQ(find("login-password")->property("errorText").toString(), "Password");

    model->setEmail(QStringLiteral("user@example.com"));
    model->setPassword(QStringLiteral("pw-1"));
    settle(50);
    // Setting new values clears the errors without another press.
    EXPECT_EQ(find("login-email")->property("errorText").toString(), "");
    EXPECT_EQ(find("login-password")->property("errorText").toString(), "");
    // Loaded as ticked from the saved credentials, so one tap unticks it. The check of the stored
    // password below depends on this.
    tap(find("login-remember"));
    EXPECT_FALSE(model->remember());
    tap(find("login-password-eye"));
    EXPECT_TRUE(model->passwordVisible());
    settle(50);
    grabBoth(QStringLiteral("login-filled"));
    tap(find("login-submit"));
    // The session records the call before it waits for its answer, so the arguments can be checked
    // while the attempt is still open.
    ASSERT_TRUE(waitUntil([&] { return !session->calls.isEmpty(); }));
    EXPECT_EQ(session->calls, QStringList { "user@example.com|pw-1" });
    session->answer->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList { "Login successful" });
    // Unticked: the stored password went.
    EXPECT_EQ(await(storage->getSavedPassword()).value_or(QString()), "");

    tap(find("login-forgot-link"));
    EXPECT_EQ(resets, 1);
    // Back from a registration that stored new credentials: they show.
    tap(find("login-register-link"));
    EXPECT_EQ(registers, 1);
    // Saved while the registration is still open. The model picks the new credentials up only once
    // that coroutine returns, hence the wait on its e-mail below.
    await(storage->saveCredentials("new@example.com", "fresh-pw", true));
    registered->complete(true);
    ASSERT_TRUE(waitUntil([&] { return model->email() == "new@example.com"; }));
    settle(50);
    EXPECT_EQ(find("login-email")->property("text").toString(), "new@example.com");
    EXPECT_EQ(find("login-password")->property("text").toString(), "fresh-pw");
    // The box was unticked earlier in this test; the reload ticks it again from the new
    // credentials.
    EXPECT_TRUE(model->remember());
}

TEST_F(LoginPageTest, ChineseWithSupportAndMailLogin)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    QString mailFor;
    int supports = 0;
    auto d = deps();
    // Replaces the answer of deps(), so the support and mail links are drawn.
    d.supportAvailable = [] { return true; };
    d.mailLoginAvailable = [] { return true; };
    d.openMailLogin = [&](const QString& email, double) { mailFor = email; };
    d.openSupport = [&] { ++supports; };
    auto owned = std::make_unique<LoginPageModel>(std::move(d));
    auto* model = owned.get();
    ASSERT_NO_FATAL_FAILURE(show(std::move(owned)));
    ASSERT_TRUE(waitUntil([&] { return init->state().status == InitializationStatus::failed; }, 10s));
    diagnosis->complete(NetDiagnosis { NetVerdict::offline, {} });
    ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
    model->setEmail(QStringLiteral("  用户@example.com "));
    settle(50);
    grabBoth(QStringLiteral("login-zh"));
    tap(find("login-mail-link"));
    EXPECT_EQ(mailFor, QStringLiteral("用户@example.com"));
    tap(find("login-support"));
    EXPECT_EQ(supports, 1);
    // The language is process-wide, and the other tests expect English texts.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
}

TEST_F(LoginPageTest, ASkinWithoutASignInLayoutGetsThePagesOwn)
{
    // Static because the page lives until TearDown, after this body has returned.
    static const test::BareSkin bare;
    ZuviUi::overrideSkinForTesting(&bare);
    // Runs on every way out of the body, including the early return of a failed ASSERT.
    struct Restore {
        ~Restore() { ZuviUi::overrideSkinForTesting(nullptr); }
    } restore;
    // The shipped classic skin brings its own layout, so getting DefaultLoginLayout.qml under this
    // id shows that the override decides and not the id.
    skinId = QStringLiteral("classic");
    auto owned = page();
    auto* model = owned.get();
    ASSERT_NO_FATAL_FAILURE(show(std::move(owned)));
    EXPECT_TRUE(model->skinLayout().toString().endsWith("DefaultLoginLayout.qml"));
    ASSERT_TRUE(waitUntil([&] { return init->state().status == InitializationStatus::failed; }, 10s));
    diagnosis->complete(NetDiagnosis { NetVerdict::offline, {} });
    ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
    settle(50);
    EXPECT_NE(find("login-email"), nullptr);
    EXPECT_NE(find("init-fail-text"), nullptr);
    // Nothing was saved or typed, so the press must end in the e-mail error. That shows the
    // default layout's button reaches the model.
    tap(find("login-submit"));
    EXPECT_EQ(model->emailError(), "Email");
    grab(QStringLiteral("login-classic"));
}

} // namespace
