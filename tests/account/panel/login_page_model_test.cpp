// The sign-in page's state: saved credentials, the button while the panel
// side starts, one diagnosis per failed start, and signing in.

#include "account/config/board_config.h"
#include "account/config/remote_config_manager.h"
#include "account/panel/login_copy.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "common/async/completer.h"
#include "common/build_values.h"
#include "login_page_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/signin/login_page_model.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

TEST(LoginCopy, TheBuildsTitleAndTheFallbacks)
{
    EXPECT_EQ(decodeLoginCopy("5qyi6L+O5L2/55SoIHtLZXN0b30="), QStringLiteral("欢迎使用 {Kesto}"));
    // URL-safe alphabet, percent escapes and missing padding are accepted.
    EXPECT_EQ(decodeLoginCopy("5qyi6L-O5L2_55SoIHtLZXN0b30"), QStringLiteral("欢迎使用 {Kesto}"));
    EXPECT_EQ(decodeLoginCopy("5qyi6L%2BO5L2%2F55SoIHtLZXN0b30%3D"), QStringLiteral("欢迎使用 {Kesto}"));
    EXPECT_EQ(decodeLoginCopy(QString::fromLatin1(QByteArray(" first line \r\n\r\nsecond").toBase64())), "first line");
    EXPECT_FALSE(decodeLoginCopy(""));
    EXPECT_FALSE(decodeLoginCopy("  "));
    EXPECT_FALSE(decodeLoginCopy("not base64!"));
    EXPECT_FALSE(decodeLoginCopy(QString::fromLatin1(QByteArray("\xff\xfe").toBase64())));

    BuildValues::instance().set(kLoginTitleKey, "5qyi6L+O5L2/55SoIHtLZXN0b30=");
    EXPECT_EQ(loginTitle("Welcome back"), QStringLiteral("欢迎使用 {Kesto}"));
    BuildValues::instance().set(kLoginTitleKey, QString::fromLatin1(QByteArray("Hi {app}").toBase64()));
    EXPECT_EQ(loginTitle("Welcome back"), "Hi Kestivo");
    BuildValues::instance().remove(kLoginTitleKey);
    EXPECT_EQ(loginTitle("Welcome back"), "Welcome back");
    EXPECT_EQ(loginSubtitle("Sub"), "Sub");
}

class LoginPageModelTest : public test::LoginPageFixture { };

TEST_F(LoginPageModelTest, AFailedStartShowsCheckingThenTheDiagnosisAndRetryClearsIt)
{
    auto model = page();
    EXPECT_EQ(model->buttonLabel(), "Loading configuration...");
    EXPECT_FALSE(model->buttonEnabled());
    EXPECT_EQ(model->bannerKind(), "none");

    // The remote configuration was never set up: the start fails.
    model->start();
    ASSERT_TRUE(waitUntil([&] { return init->state().status == InitializationStatus::failed; }, 10s));
    EXPECT_EQ(model->bannerKind(), "failure");
    EXPECT_TRUE(model->diagnosisRunning());
    EXPECT_EQ(model->bannerText(), "Checking network…");
    EXPECT_EQ(model->buttonLabel(), "Login");
    EXPECT_TRUE(model->buttonEnabled());
    EXPECT_EQ(diagnoses, 1);

    diagnosis->complete(NetDiagnosis { NetVerdict::offline, "internet=fail" });
    ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
    EXPECT_EQ(model->bannerText(), "No network connection. Check your network settings.");

    // Retry leaves the failed state (the banner goes) and fails again: a new
    // diagnosis runs.
    diagnosis = Completer<NetDiagnosis>::create();
    model->retry();
    ASSERT_TRUE(waitUntil([&] { return diagnoses == 2; }, 10s));
    EXPECT_EQ(model->bannerText(), "Checking network…");
    diagnosis->complete(NetDiagnosis { NetVerdict::serverUnreachable, {} });
    ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
    // The raw message has no translation, so it is kept; it names an
    // internal state, which the user sees as the catalogue's sentence.
    EXPECT_EQ(model->bannerText(), "Operation failed");
}

TEST_F(LoginPageModelTest, TheUnreadableConfigurationBanner)
{
    auto model = page();
    RemoteConfigManager::configUnreadable().setState(true);
    EXPECT_EQ(model->bannerKind(), "unreadable");
    EXPECT_EQ(model->bannerText(), "Could not read app configuration. Please update the app or contact support");
    RemoteConfigManager::configUnreadable().setState(false);
    EXPECT_EQ(model->bannerKind(), "none");
}

TEST_F(LoginPageModelTest, SavedCredentialsAndSigningIn)
{
    await(storage->saveCredentials("saved@example.com", "kept-secret", false));
    auto model = page();
    await(model->loadSavedCredentials());
    EXPECT_EQ(model->email(), "saved@example.com");
    // Not remembered: the password is not filled in.
    EXPECT_EQ(model->password(), "");
    EXPECT_FALSE(model->remember());

    model->setEmail("no-at-sign");
    EXPECT_FALSE(await(model->login()));
    EXPECT_EQ(model->emailError(), "Email");
    EXPECT_EQ(model->passwordError(), "Password");
    EXPECT_TRUE(session->calls.isEmpty());

    model->setEmail("user@example.com");
    model->setPassword("pw-1");
    model->setRemember(true);
    auto attempt = model->login();
    session->answer->complete(true);
    EXPECT_TRUE(await(std::move(attempt)));
    EXPECT_EQ(session->calls, QStringList { "user@example.com|pw-1" });
    EXPECT_EQ(toasts, QStringList { "Login successful" });

    auto next = page();
    await(next->loadSavedCredentials());
    EXPECT_EQ(next->email(), "user@example.com");
    EXPECT_EQ(next->password(), "pw-1");
    EXPECT_TRUE(next->remember());

    // Unticked: the e-mail is kept and the stored password goes.
    session->answer = Completer<bool>::create();
    next->setRemember(false);
    auto second = next->login();
    session->answer->complete(true);
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_EQ(await(storage->getSavedPassword()).value_or(QString()), "");
    EXPECT_EQ(await(storage->getSavedEmail()), "user@example.com");

    // A refusal opens the failure dialog with the session's message.
    session->answer = Completer<bool>::create();
    session->error = QStringLiteral("邮箱或密码错误");
    auto refused = next->login();
    session->answer->complete(false);
    EXPECT_FALSE(await(std::move(refused)));
    EXPECT_EQ(failures, QStringList { "邮箱或密码错误" });
}

} // namespace
