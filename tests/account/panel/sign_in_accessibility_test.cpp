// The sign-in page as a screen reader finds it: every control with the role
// and the name that say what it is, and the reader's press and toggle doing
// what a tap does.

#include "login_page_fixture.h"
#include "support/accessible_controls.h"
#include "support/async_test.h"
#include "ui/zuvi_ui_skin.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class SignInAccessibilityTest : public test::LoginPageFixture {
protected:
    void SetUp() override
    {
        LoginPageFixture::SetUp();
        // The page's own layout, which lays out only the page's pieces.
        ZuviUi::overrideSkinForTesting(&bare);
        skinId = QStringLiteral("classic");
    }
    void TearDown() override
    {
        QAccessible::setActive(false);
        LoginPageFixture::TearDown();
        ZuviUi::overrideSkinForTesting(nullptr);
    }

    /// The page with every piece it can show: support, mail login and the
    /// banner of a failed start.
    void showEverything()
    {
        auto d = deps();
        d.supportAvailable = [] { return true; };
        d.mailLoginAvailable = [] { return true; };
        d.openSupport = [this] { ++supports; };
        d.openMailLogin = [this](const QString&, double) { ++mailLogins; };
        d.openRegister = [this]() -> QCoro::Task<> {
            ++registers;
            co_return;
        };
        d.openForgotPassword = [this]() -> QCoro::Task<> {
            ++resets;
            co_return;
        };
        auto owned = std::make_unique<LoginPageModel>(std::move(d));
        model = owned.get();
        ASSERT_NO_FATAL_FAILURE(show(std::move(owned)));
        ASSERT_TRUE(waitUntil([&] { return init->state().status == InitializationStatus::failed; }, 10s));
        diagnosis->complete(NetDiagnosis { NetVerdict::offline, {} });
        ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
        settle(50);
        test::quick::activateAccessibility();
    }

    QAccessibleInterface* control(QAccessible::Role role, const char* name) const
    {
        return test::quick::readerControl(root.get(), role, QString::fromUtf8(name));
    }

    test::BareSkin bare;
    LoginPageModel* model = nullptr;
    int supports = 0;
    int mailLogins = 0;
    int registers = 0;
    int resets = 0;
};

TEST_F(SignInAccessibilityTest, EveryControlIsExposedWithItsRoleAndName)
{
    ASSERT_NO_FATAL_FAILURE(showEverything());
    EXPECT_EQ(test::quick::unusableControls(root.get()), QStringList {});

    const std::pair<QAccessible::Role, const char*> expected[] = {
        { QAccessible::Button, "Switch Language" }, { QAccessible::Button, "Support" },
        { QAccessible::EditableText, "Email" },     { QAccessible::EditableText, "Password" },
        { QAccessible::CheckBox, "Show" },          { QAccessible::CheckBox, "Remember Password" },
        { QAccessible::Button, "Email login" },     { QAccessible::Button, "Forgot Password" },
        { QAccessible::Button, "Retry" },           { QAccessible::Button, "Login" },
        { QAccessible::Button, "Register" },
    };
    for (const auto& [role, name] : expected)
        EXPECT_NE(control(role, name), nullptr) << name;

    // The password reads as a password field until it is shown.
    QAccessibleInterface* password = control(QAccessible::EditableText, "Password");
    ASSERT_NE(password, nullptr);
    EXPECT_TRUE(password->state().passwordEdit);
    QAccessibleInterface* show = control(QAccessible::CheckBox, "Show");
    ASSERT_NE(show, nullptr);
    EXPECT_FALSE(show->state().checked);
}

// What a reader (or any process on the accessibility bus) reads of the
// password is its mask, as long as the field masks it; shown, the text.
TEST_F(SignInAccessibilityTest, ThePasswordReadsAsItsMaskUntilItIsShown)
{
    ASSERT_NO_FATAL_FAILURE(showEverything());
    const QString secret = QStringLiteral("Secret-Typed-42");
    model->setPassword(secret);
    settle(50);
    QAccessibleInterface* password = control(QAccessible::EditableText, "Password");
    ASSERT_NE(password, nullptr);
    ASSERT_NE(password->textInterface(), nullptr);
    EXPECT_TRUE(password->state().passwordEdit);
    const QString read = password->textInterface()->text(0, -1);
    EXPECT_EQ(read.size(), secret.size()) << read.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("Secret"))) << read.toStdString();
    EXPECT_FALSE(password->text(QAccessible::Value).contains(QStringLiteral("Secret")));
    EXPECT_EQ(password->textInterface()->characterCount(), secret.size());

    model->setPasswordVisible(true);
    settle(50);
    password = control(QAccessible::EditableText, "Password");
    ASSERT_NE(password, nullptr);
    EXPECT_FALSE(password->state().passwordEdit);
    EXPECT_EQ(password->textInterface()->text(0, -1), secret);
}

TEST_F(SignInAccessibilityTest, TheReadersActionsDoWhatATapDoes)
{
    ASSERT_NO_FATAL_FAILURE(showEverything());
    const auto press = [&](QAccessible::Role role, const char* name, const QString& action) {
        QAccessibleInterface* found = control(role, name);
        ASSERT_NE(found, nullptr) << name;
        ASSERT_NE(found->actionInterface(), nullptr) << name;
        found->actionInterface()->doAction(action);
        settle(50);
    };
    const QString pressAction = QAccessibleActionInterface::pressAction();

    // Retry starts over: the next failure runs a new diagnosis.
    diagnosis = Completer<NetDiagnosis>::create();
    press(QAccessible::Button, "Retry", pressAction);
    ASSERT_TRUE(waitUntil([&] { return diagnoses == 2; }, 10s));
    diagnosis->complete(NetDiagnosis { NetVerdict::offline, {} });
    ASSERT_TRUE(waitUntil([&] { return !model->diagnosisRunning(); }));
    settle(50);

    // The tick box flips by either action, and says so.
    const bool remembered = model->remember();
    press(QAccessible::CheckBox, "Remember Password", QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(model->remember(), !remembered);
    EXPECT_EQ(control(QAccessible::CheckBox, "Remember Password")->state().checked, !remembered);
    press(QAccessible::CheckBox, "Remember Password", pressAction);
    EXPECT_EQ(model->remember(), remembered);

    press(QAccessible::CheckBox, "Show", pressAction);
    EXPECT_TRUE(model->passwordVisible());
    EXPECT_TRUE(control(QAccessible::CheckBox, "Show")->state().checked);

    // The links last: leaving for the reset page starts the panel over.
    press(QAccessible::Button, "Support", pressAction);
    press(QAccessible::Button, "Email login", pressAction);
    press(QAccessible::Button, "Register", pressAction);
    press(QAccessible::Button, "Forgot Password", pressAction);
    EXPECT_EQ(supports, 1);
    EXPECT_EQ(mailLogins, 1);
    EXPECT_EQ(registers, 1);
    EXPECT_EQ(resets, 1);
}

} // namespace
