// The password reset page: the two steps, their field checks, the code
// request through the verification gate and the reset.

#include "login_page_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/theme.h"
#include "views/signin/forgot_password_page_model.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;

namespace {

// Drives the password reset page through its model, with the verification gate, the panel calls,
// toasts and closing replaced by lambdas that record into the fixture. A code request passes the
// address check, the gate and the move to the account's source before the code is sent, and only
// an accepted one opens the second step. The last test puts the real page on the same model and
// takes pictures of both steps.
class ForgotPasswordTest : public test::LoginPageFixture {
protected:
    // The lambdas hold the fixture and read its members when called, so a test can change the
    // gate, the flags or the refusal after the model exists. The model must not outlive the
    // fixture.
    std::unique_ptr<ForgotPasswordPageModel> resetPage()
    {
        ForgotPasswordDeps d {
            .form = {
                .ensureReady = []() -> QCoro::Task<> { co_return; },
                .passCaptcha = [this](std::function<bool()>) -> QCoro::Task<CaptchaGateResult> {
                    // Returns a copy of the gate as it stands at the time of the call.
                    co_return CaptchaGateResult(gate);
                },
                .sendCode = [this](QString email, Json fields) -> QCoro::Task<bool> {
                    // The parameters are taken by value because a coroutine can suspend, and a
                    // reference to a caller's temporary would then dangle. The fields are recorded
                    // as JSON to show what the gate added.
                    codeRequests << email + u' ' + QString::fromStdString(fields.dump());
                    co_return codeAccepted;
                },
                .toast = [this](const QString& text, ToastKind) { toasts << text; },
                .showFailure = [this](const QString& message, std::exception_ptr, const QString& title) {
                    failures << title + u'|' + message;
                },
                .close = [this] { ++closes; },
            },
            .moveToAccountSource = [this](QString email) -> QCoro::Task<> {
                moves << email;
                // The address is recorded before the throw, so a failed move still shows as
                // attempted.
                if (moveFails)
                    throw std::runtime_error("routing backend down");
                co_return;
            },
            .resetPassword = [this](QString email, QString password, QString code) -> QCoro::Task<bool> {
                resets << QStringList { email, password, code }.join(u'|');
                co_return resetAccepted;
            },
            .errorMessage = [this] { return refusal; },
            .lastError = [] { return std::exception_ptr(); },
        };
        return std::make_unique<ForgotPasswordPageModel>(std::move(d));
    }

    // Present but empty fields mean that verification passed with nothing to add; absent fields
    // mean it did not pass. The flag marks a verification skipped for want of the panel's
    // settings.
    CaptchaGateResult gate { QMap<QString, QString> {}, false };
    bool moveFails = false;
    bool codeAccepted = true;
    bool resetAccepted = true;
    std::optional<QString> refusal;
    int closes = 0;
    QStringList moves;
    QStringList codeRequests;
    QStringList resets;
};

TEST(ForgotPasswordEmail, TheWholeAddressCheck)
{
    // The match covers the whole text, so one trailing blank is enough to fail. The last label
    // needs more than one letter, while "user@-.com" passes because a hyphen's position is not
    // judged.
    const std::pair<const char*, bool> cases[] = {
        { "user@example.com", true },
        { "a.b+c-d@mail.example.org", true },
        { "user@example.c", false },
        { "us er@example.com", false },
        { "user@localhost", false },
        { "user@example.com ", false },
        { "@example.com", false },
        { "user@-.com", true },
        { "", false },
    };
    for (const auto& [address, valid] : cases)
        EXPECT_EQ(ForgotPasswordPageModel::isValidEmail(QString::fromUtf8(address)), valid) << address;
}

TEST_F(ForgotPasswordTest, TheCodeRequestLeadsToTheSecondStepAndBackKeepsOnlyTheAddress)
{
    auto model = resetPage();
    model->setEmail(QStringLiteral("user@example"));
    await(model->sendVerificationCode());
    EXPECT_EQ(model->emailError(), "Please enter a valid email address");
    EXPECT_TRUE(codeRequests.isEmpty());

    // A failed move to the account's source is not shown; the request goes
    // to the panel the client talks to.
    moveFails = true;
    model->setEmail(QStringLiteral("user@example.com"));
    await(model->sendVerificationCode());
    EXPECT_EQ(moves, QStringList { "user@example.com" });
    // The empty braces show that the gate contributed no fields.
    EXPECT_EQ(codeRequests, QStringList { "user@example.com {}" });
    EXPECT_TRUE(model->resetStep());
    // takeLast also removes the toast, so a later check cannot pass on an old one.
    EXPECT_EQ(toasts.takeLast(), "Verification code has been sent to your email, please check");
    EXPECT_FALSE(model->busy());

    model->setCode(QStringLiteral("123456"));
    model->setPassword(QStringLiteral("secret1"));
    model->back();
    EXPECT_FALSE(model->resetStep());
    EXPECT_EQ(model->email(), "user@example.com");
    EXPECT_EQ(model->code(), "");
    EXPECT_EQ(model->password(), "");
    EXPECT_EQ(closes, 0);
    // Already on the first step, back() has no step to return to and closes the page instead.
    model->back();
    EXPECT_EQ(closes, 1);
}

TEST_F(ForgotPasswordTest, RefusedAndUnverifiedCodeRequestsStayOnTheFirstStep)
{
    auto model = resetPage();
    model->setEmail(QStringLiteral("user@example.com"));
    // Absent fields stand for a verification that did not pass: the request ends quietly and the
    // page is free again.
    gate.fields.reset();
    await(model->sendVerificationCode());
    EXPECT_TRUE(codeRequests.isEmpty());
    EXPECT_FALSE(model->resetStep());
    EXPECT_FALSE(model->busy());

    // Verification skipped for lack of the panel's settings: the toast ends
    // with the gate's hint.
    gate = CaptchaGateResult { QMap<QString, QString> {}, true };
    codeAccepted = false;
    await(model->sendVerificationCode());
    EXPECT_FALSE(model->resetStep());
    ASSERT_FALSE(toasts.isEmpty());
    // Neither a refusal text nor an exception is available here, so the general "Send failed"
    // stands in; the line break introduces the gate's hint.
    EXPECT_TRUE(toasts.last().startsWith("Failed to send verification code: Send failed\n"))
        << toasts.last().toStdString();
}

TEST_F(ForgotPasswordTest, TheSecondStepsChecksAndTheReset)
{
    auto model = resetPage();
    model->setEmail(QStringLiteral("user@example.com"));
    await(model->sendVerificationCode());
    ASSERT_TRUE(model->resetStep());

    // Every field is checked on each attempt, so several errors can show together. The second row
    // falls one short on both code and password; the third has lengths that pass, 4 and 6, and
    // fails only on the repeat.
    const struct {
        const char* code;
        const char* password;
        const char* repeat;
        const char* codeError;
        const char* passwordError;
        const char* repeatError;
    } cases[] = {
        { "", "", "", "Please enter email verification code", "Please enter new password",
          "Please re-enter new password" },
        { "123", "12345", "12345", "Please enter a valid verification code", "Password must be at least 6 characters",
          "" },
        { "1234", "123456", "123457", "", "", "Passwords do not match" },
    };
    for (const auto& c : cases) {
        model->setCode(QString::fromLatin1(c.code));
        model->setPassword(QString::fromLatin1(c.password));
        model->setRepeat(QString::fromLatin1(c.repeat));
        await(model->resetPassword());
        EXPECT_EQ(model->codeError(), c.codeError) << c.code;
        EXPECT_EQ(model->passwordError(), c.passwordError) << c.password;
        EXPECT_EQ(model->repeatError(), c.repeatError) << c.repeat;
    }
    EXPECT_TRUE(resets.isEmpty());

    // Code and password still hold the last row's values, so correcting the repeat makes the form
    // valid.
    model->setRepeat(QStringLiteral("123456"));
    resetAccepted = false;
    refusal = QStringLiteral("验证码有误");
    await(model->resetPassword());
    EXPECT_EQ(failures.takeLast(), "Password reset failed|Password reset failed: 验证码有误");
    // A refusal by the panel keeps the step and the typed code, so the user can try again without
    // asking for a new one.
    EXPECT_TRUE(model->resetStep());
    EXPECT_EQ(model->code(), "1234");

    resetAccepted = true;
    await(model->resetPassword());
    EXPECT_EQ(resets.last(), "user@example.com|123456|1234");
    EXPECT_EQ(toasts.takeLast(), "Password reset successful! Please login with your new password");
    EXPECT_EQ(closes, 1);
}

TEST_F(ForgotPasswordTest, BothStepsDrawn)
{
    auto model = resetPage();
    // A fatal assertion inside showPage returns only from that function; the wrapper ends the test
    // as well, before it touches a page that did not load.
    ASSERT_NO_FATAL_FAILURE(
        showPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/ForgotPasswordPage.qml")), model.get()));
    model->setEmail(QStringLiteral("user@example"));
    tap(find("reset-send-code"));
    settle(50);
    grab(QStringLiteral("reset-email-light"));
    model->setEmail(QStringLiteral("user@example.com"));
    tap(find("reset-send-code"));
    // The tap only starts the request, so the step change and the end of the busy state have to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return model->resetStep() && !model->busy(); }));
    settle(50);
    EXPECT_NE(find("reset-code"), nullptr);
    // The first step's field must be gone from the page, not merely stand beside the second
    // step's.
    EXPECT_EQ(find("reset-email"), nullptr);
    Theme::instance()->setDark(true);
    // Five characters, one too few, so that submitting brings the field errors into the dark
    // picture.
    model->setPassword(QStringLiteral("12345"));
    tap(find("reset-submit"));
    settle(50);
    grab(QStringLiteral("reset-code-dark"));
    tap(find("reset-back"));
    EXPECT_FALSE(model->resetStep());
    // The page is bound to the model, a local that dies at the end of this test, while the
    // fixture's root would live on. Dropping the page first keeps it from using a destroyed model.
    root.reset();
}

} // namespace
