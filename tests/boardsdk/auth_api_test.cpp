// Sign-in, registration, reset, mail-link and token expiry against the
// stand-in panel, for both panel kinds.

#include "boardsdk/auth_adapter.h"
#include "boardsdk/board_auth_events.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

// Each TEST_P here runs once per panel kind. The parameter selects both the panel's behaviour and
// the SDK's adapter, so the two always match.
class AuthApiTest : public ::testing::TestWithParam<QString> {
protected:
    // The memory storage is installed before the SDK is set up, so tokens land where the tests can
    // inspect them.
    void SetUp() override
    {
        storage = std::make_shared<test::MemoryTokenStorage>();
        TokenManager::setStorage(storage);
        panel = std::make_unique<test::SimPanel>(QStringList { "--kind", GetParam() });
        test::initSdk(panel->url(), GetParam());
    }
    // The SDK and the token storage are shared by the whole program, so both are reset here;
    // otherwise a sign-in could carry over into the next test.
    void TearDown() override
    {
        BoardSDK::instance().dispose();
        TokenManager::setStorage(nullptr);
    }
    // The address goes into the query as it is, so the caller must encode it: "new+user" has to be
    // passed as "new%2Buser", since a plus in a query can be read as a blank.
    Json mailbox(const QString& email) { return panel->control(QStringLiteral("/_sim/mailbox?email=") + email); }
    bool xboard() const { return GetParam() == QLatin1String("xboard"); }
    /// The status code of the panel's refusal of the request.
    static int signedOutCode(QCoro::Task<Json>&& request)
    {
        try {
            await(std::move(request));
        } catch (const ApiException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("未登录或登陆已过期"));
            return e.code().value_or(0);
        }
        return 0;
    }

    std::shared_ptr<test::MemoryTokenStorage> storage;
    std::unique_ptr<test::SimPanel> panel;
    BoardSDK& sdk = BoardSDK::instance();
};

TEST_P(AuthApiTest, SignInStoresTokenAndAuthorisesLaterRequests)
{
    EXPECT_TRUE(await(sdk.loginWithCredentials(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"))));
    const QString stored = storage->secure.value(TokenManager::kStorageKey);
    ASSERT_FALSE(stored.isEmpty());
    // The xboard panel accepts only "Bearer <token>"; the stored auth data
    // already carries the prefix, and it must not be doubled.
    EXPECT_EQ(GetParam() == "xboard", stored.startsWith("Bearer "));
    const Json info = await(sdk.httpService()->getRequest(QStringLiteral("/user/info")));
    EXPECT_EQ(info["data"]["email"], "demo@kestivo.test");

    await(sdk.logout());
    EXPECT_FALSE(storage->secure.contains(TokenManager::kStorageKey));
    // Both panels refuse a request without a valid token with 403 and JSON.
    EXPECT_EQ(signedOutCode(sdk.httpService()->getRequest(QStringLiteral("/user/info"))), 403);
}

TEST_P(AuthApiTest, WrongPasswordReachesCallerWithPanelMessage)
{
    try {
        await(sdk.loginWithCredentials(QStringLiteral("demo@kestivo.test"), QStringLiteral("nope")));
        FAIL() << "no exception";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("邮箱或密码错误"));
        // V2Board refuses with a server error and its message, XBoard with 400.
        EXPECT_EQ(e.code(), xboard() ? 400 : 500);
    }
    // A refused sign-in must leave nothing behind in the storage.
    EXPECT_TRUE(storage->secure.isEmpty());
}

TEST_P(AuthApiTest, RegistrationWithEmailCodeThenPasswordReset)
{
    const QString email = QStringLiteral("new+user@kestivo.test");
    EXPECT_TRUE(await(sdk.auth().sendEmailVerifyCode(email)));
    const QString code = QString::fromStdString(mailbox(QStringLiteral("new%2Buser@kestivo.test"))["email_code"]);
    ASSERT_EQ(code.size(), 6);

    // A wrong invite code is the panel's error; an empty one is not sent.
    EXPECT_THROW(await(sdk.auth().registerAccount(email, "password-1", {}, code, QStringLiteral("WRONG"))),
                 ApiException);
    // The refused attempt above must not use up the code: the same one works here. Once the
    // account exists, the repeated call is refused.
    EXPECT_TRUE(await(sdk.auth().registerAccount(email, "password-1", {}, code, QString())));
    EXPECT_THROW(await(sdk.auth().registerAccount(email, "password-1", {}, code)), ApiException);

    EXPECT_TRUE(await(sdk.auth().sendEmailVerifyCode(email)));
    const QString resetCode = QString::fromStdString(mailbox(QStringLiteral("new%2Buser@kestivo.test"))["email_code"]);
    // A wrong code changes nothing, so the real one still works on the next line. The final
    // sign-in proves that the new password is in force.
    EXPECT_THROW(await(sdk.auth().forgotPassword(email, "000000", "password-2")), ApiException);
    EXPECT_TRUE(await(sdk.auth().forgotPassword(email, resetCode, "password-2")));
    EXPECT_TRUE(await(sdk.loginWithCredentials(email, "password-2")));
}

TEST_P(AuthApiTest, ExtraFieldNamedEmailReplacesTheEmail)
{
    // Extra fields are laid over the request's own. The mail therefore goes to the other address,
    // and the first one's mailbox holds no code.
    Json extra { { "email", "other@kestivo.test" } };
    EXPECT_TRUE(await(sdk.auth().sendEmailVerifyCode(QStringLiteral("first@kestivo.test"), extra)));
    EXPECT_EQ(mailbox("first@kestivo.test")["email_code"], "");
    EXPECT_EQ(mailbox("other@kestivo.test")["email_code"].get<std::string>().size(), 6u);
}

TEST_P(AuthApiTest, MailLinkSignInAndItsOutcomes)
{
    const QString email = QStringLiteral("demo@kestivo.test");
    const auto sent = await(sdk.sendLoginMailLink(email));
    EXPECT_EQ(sent.outcome, MailLinkSendOutcome::sent);
    // Asking again straight away is an expected outcome, so it comes back as a value with the
    // panel's message, not as an exception.
    const auto again = await(sdk.sendLoginMailLink(email));
    EXPECT_EQ(again.outcome, MailLinkSendOutcome::tooFrequent);
    EXPECT_TRUE(again.message->contains("frequent", Qt::CaseInsensitive));

    // The code holds a blank, a plus and a slash: all must survive the query.
    const QString code = QString::fromStdString(mailbox(email)["link_code"]);
    // Blanks around the code are cut off, as when it is pasted from a mail, but the blank inside
    // it has to stay.
    EXPECT_TRUE(await(sdk.loginWithMailVerify(QStringLiteral("  ") + code + QStringLiteral(" "))));
    EXPECT_FALSE(storage->secure.value(TokenManager::kStorageKey).isEmpty());

    // A code of blanks is empty once trimmed and must be refused before anything is sent, which
    // the unchanged request count shows.
    const int before = panel->panelRequests();
    EXPECT_THROW(await(sdk.loginWithMailVerify(QStringLiteral("   "))), ParameterException);
    EXPECT_EQ(panel->panelRequests(), before);
    EXPECT_THROW(await(sdk.loginWithMailVerify(code)), ApiException); // used up
}

TEST_P(AuthApiTest, RevokedTokenEndsTheSignIn)
{
    ASSERT_TRUE(await(sdk.loginWithCredentials(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"))));
    // Only the panel knows of this: the client still holds its token and learns of the revocation
    // from the next refusal.
    panel->control(QStringLiteral("/_sim/revoke?email=demo@kestivo.test"));
    int events = 0;
    // Ties the connection to this test. The event source outlives it, and the lambda refers to the
    // local counter; the context is declared after the counter and so is destroyed before it.
    QObject context;
    QObject::connect(&BoardAuthEvents::instance(), &BoardAuthEvents::onUnauthorized, &context, [&] { ++events; });

    // An optional feature's refusal leaves the sign-in alone.
    Json skip { { "_skip_auth_error", true } };
    EXPECT_EQ(signedOutCode(sdk.httpService()->getRequest(QStringLiteral("/user/info"), skip)), 403);
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(storage->secure.contains(TokenManager::kStorageKey));

    // The same request without the flag must raise exactly one event, remove the stored token and
    // change the state.
    EXPECT_EQ(signedOutCode(sdk.httpService()->getRequest(QStringLiteral("/user/info"))), 403);
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(storage->secure.contains(TokenManager::kStorageKey));
    EXPECT_EQ(sdk.tokenManager()->state(), AuthState::unauthenticated);
}

// The parameter becomes the suffix of the test name, so a new kind must consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(BothKinds, AuthApiTest, ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")),
                         [](const auto& info) { return info.param.toStdString(); });

TEST(LoginDataText, MasksTheCredentials)
{
    LoginData data;
    data.token = QStringLiteral("tok-0123456789abcdef");
    data.authData = QStringLiteral("Bearer 0123456789abcdef0123");
    const QString text = data.toString();
    EXPECT_FALSE(text.contains(*data.token)) << text.toStdString();
    EXPECT_FALSE(text.contains(*data.authData)) << text.toStdString();
    // Four characters are kept at each end: "tok-0123456789abcdef" becomes "tok-...cdef", and the
    // auth data becomes "Bear...0123", its prefix counting as part of the text.
    EXPECT_TRUE(text.startsWith(QStringLiteral("LoginData(token: tok-...cdef, authData: Bear...0123,")))
        << text.toStdString();
}

TEST(MailLinkUnavailable, PanelWithoutTheFeatureGivesUnavailable)
{
    test::SimPanel panel({ "--no-mail-link" });
    test::initSdk(panel.url(), "v2board");
    // A panel lacking the feature is reported as an outcome, so callers need not catch an
    // exception for it.
    EXPECT_EQ(await(BoardSDK::instance().sendLoginMailLink("demo@kestivo.test")).outcome,
              MailLinkSendOutcome::unavailable);
    BoardSDK::instance().dispose();
}

TEST(BoardSdkLifecycle, UninitialisedAndReinitialised)
{
    auto& sdk = BoardSDK::instance();
    // Earlier tests use the same instance, so the test first puts it into the uninitialised state.
    sdk.dispose();
    EXPECT_FALSE(sdk.baseUrl());
    EXPECT_FALSE(sdk.currentBaseUrl());
    // Switching the address is tolerated here but does not count as initialising: auth() must
    // still throw.
    sdk.switchBaseUrl("http://127.0.0.1:1");
    try {
        sdk.auth();
        FAIL();
    } catch (const ConfigException& e) {
        EXPECT_EQ(e.message(), "BoardSDK is not initialized. Call initialize() first.");
    }
    // Address and panel kind are both required; each set of options leaves out one of them.
    BoardSDK::InitOptions noAddress;
    noAddress.panelType = "xboard";
    EXPECT_THROW(await(sdk.initialize(noAddress)), ConfigException);
    BoardSDK::InitOptions noKind;
    noKind.baseUrl = "http://x";
    EXPECT_THROW(await(sdk.initialize(noKind)), ConfigException);

    // One trailing slash is removed, not all of them: "//" at the end becomes "/". The kind is
    // matched without regard to case.
    test::initSdk("http://127.0.0.1:1//", "V2Board");
    EXPECT_EQ(sdk.baseUrl(), "http://127.0.0.1:1/");
    EXPECT_EQ(sdk.panelType(), PanelType::v2board);
    EXPECT_NE(dynamic_cast<V2BoardAuthAdapter*>(&sdk.auth()), nullptr);
    // An unknown kind falls back to xboard. Initialising again without dispose() must also replace
    // the adapter, which the cast below checks.
    test::initSdk("http://127.0.0.1:1", "something-else");
    EXPECT_EQ(sdk.panelType(), PanelType::xboard);
    EXPECT_NE(dynamic_cast<XBoardAuthAdapter*>(&sdk.auth()), nullptr);
    sdk.dispose();
}

} // namespace
