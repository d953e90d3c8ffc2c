// Sign-in against the stand-in panel of both kinds.

#include "account/config/board_log_capture.h"
#include "account/models/domain_subscription.h"
#include "account/services/board_sdk_provider.h"
#include "account/session/sign_in_messages.h"
#include "common/localized_text_source.h"
#include "common/log/log_sanitizer.h"
#include "session_notifier_fixture.h"
#include "support/async_test.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

class SignInTest : public test::SessionNotifierFixture, public ::testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        SessionNotifierFixture::SetUp();
        configurePanel(GetParam());
        makeNotifier();
    }
};

} // namespace

TEST_P(SignInTest, StoresTheTokenAndTheRecordsAndImportsTheSubscription)
{
    ASSERT_TRUE(await(notifier->login(kEmail, kPassword)));
    const UserAuthState& s = notifier->state();
    EXPECT_TRUE(s.isAuthenticated);
    EXPECT_FALSE(s.isLoading);
    EXPECT_EQ(s.email, kEmail);
    EXPECT_EQ(s.errorMessage, std::nullopt);
    ASSERT_TRUE(s.userInfo);
    EXPECT_EQ(s.userInfo->email, kEmail);
    EXPECT_FALSE(storedToken().isEmpty());

    const auto subscription = holders->get(subscriptionInfoProvider).state();
    ASSERT_TRUE(subscription);
    EXPECT_FALSE(subscription->subscribeUrl.isEmpty());
    EXPECT_EQ(holders->get(userInfoProvider).state(), s.userInfo);
    EXPECT_EQ(await(storageService->getUserEmail()).data(), kEmail);
    EXPECT_EQ(await(storageService->getCachedRecord<DomainUser>(CachedRecordSpec::domainUser)).data(), s.userInfo);
    EXPECT_EQ(await(storageService->getCachedRecord<DomainSubscription>(CachedRecordSpec::domainSubscription)).data(),
              subscription);
    // The background import ran and released its hold of the bootstrap core.
    ASSERT_TRUE(test::waitUntil([&] { return holds == 0 && calls.contains("import " + subscription->subscribeUrl); }));
    // The stored records never show the address.
    EXPECT_FALSE(everythingStored().contains(subscription->subscribeUrl.toUtf8()));
}

TEST_P(SignInTest, AForbiddenUserRecordEndsTheSignInAtOnce)
{
    setLocalizedTextSource({ [](const QString& key) { return key; }, [] { return QStringLiteral("en"); } });
    stubPath(QStringLiteral("/user/info"), 403, Json { { "message", "forbidden" } });
    EXPECT_FALSE(await(notifier->login(kEmail, kPassword)));
    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().errorMessage, QStringLiteral("loginCredExpired"));
    EXPECT_TRUE(notifier->state().errorDetail->contains(QStringLiteral("auth · ")));
    EXPECT_EQ(hits(QStringLiteral("/user/info")), 1);
    // Signed out at the panel: the token is gone.
    EXPECT_TRUE(storedToken().isEmpty());
    EXPECT_EQ(holds, 0);
    setLocalizedTextSource({});
}

TEST_P(SignInTest, SubscriptionTimeOutsLeaveAPartialSignIn)
{
    BoardSdkProvider::connectTimeoutSeconds = 1;
    BoardSdkProvider::receiveTimeoutSeconds = 1;
    BoardSdkProvider::instance().invalidate();
    delayPath(QStringLiteral("/user/getSubscribe"), 6000);
    ASSERT_TRUE(await(notifier->login(kEmail, kPassword)));
    const UserAuthState& s = notifier->state();
    EXPECT_TRUE(s.isAuthenticated);
    EXPECT_EQ(s.errorMessage, kPartialLogin);
    EXPECT_TRUE(isAccountDataLoadFailed(s));
    ASSERT_TRUE(s.errorDetail);
    EXPECT_TRUE(s.errorDetail->contains(QStringLiteral(" · ERR-"))) << s.errorDetail->toStdString();
    EXPECT_EQ(hits(QStringLiteral("/user/getSubscribe")), 3);
    // The user record came in the first attempt and was not asked again.
    EXPECT_EQ(hits(QStringLiteral("/user/info")), 1);
    EXPECT_FALSE(storedToken().isEmpty());
    EXPECT_FALSE(calls.join(u',').contains(QStringLiteral("import")));
}

TEST_P(SignInTest, ASecondSignInWhileOneRunsIsRefused)
{
    delayPath(QStringLiteral("/user/info"), 300);
    auto first = notifier->login(kEmail, kPassword);
    const UserAuthState during = notifier->state();
    EXPECT_TRUE(during.isLoading);
    EXPECT_FALSE(await(notifier->login(kEmail, kPassword)));
    EXPECT_EQ(notifier->state(), during);
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_EQ(hits(QStringLiteral("/passport/auth/login")), 1);
}

TEST_P(SignInTest, ANetworkFailureSwitchesTheLineOnce)
{
    BoardSdkProvider::connectTimeoutSeconds = 1;
    BoardSdkProvider::receiveTimeoutSeconds = 1;
    BoardSdkProvider::instance().invalidate();
    int refreshes = 0;
    hooks.push_back(notifier->services().refreshPanelInitialization.set([&]() -> QCoro::Task<PanelInitOutcome> {
        ++refreshes;
        co_return PanelInitOutcome { true, {} };
    }));
    delayPath(QStringLiteral("/passport/auth/login"), -1);
    test::BoardLogCapture log;
    EXPECT_FALSE(await(notifier->login(kEmail, kPassword)));
    EXPECT_EQ(refreshes, 1);
    // The outer attempt and exactly one nested one.
    EXPECT_EQ(log.lines().filter(QStringLiteral("开始登录: ")).size(), 2);
    EXPECT_EQ(log.lines().filter(QStringLiteral("(reentry=true)")).size(), 1);
    EXPECT_FALSE(notifier->state().isLoading);
    ASSERT_TRUE(notifier->state().errorDetail);
    EXPECT_TRUE(notifier->state().errorDetail->contains(QStringLiteral("network · ")))
        << notifier->state().errorDetail->toStdString();
    EXPECT_EQ(holds, 0);
}

TEST_P(SignInTest, PanelRefusalsInTheInterfaceLanguage)
{
    stubPath(QStringLiteral("/passport/auth/login"), 400, Json { { "message", "Incorrect email or password" } });
    const std::pair<const char*, const char*> rows[] = {
        { "zh_CN", "邮箱或密码错误" },
        { "ja", "メールアドレスまたはパスワードが正しくありません" },
        { "ru_RU", "Неверный email или пароль" },
        { "en", "Incorrect email or password" },
    };
    for (const auto& [locale, expected] : rows) {
        const QString name = QString::fromLatin1(locale);
        setLocalizedTextSource({ [](const QString& key) { return key; }, [name] { return name; } });
        EXPECT_FALSE(await(notifier->login(kEmail, QStringLiteral("wrong"))));
        EXPECT_EQ(notifier->state().errorMessage, QString::fromUtf8(expected)) << locale;
        EXPECT_FALSE(notifier->state().isAuthenticated);
        EXPECT_TRUE(notifier->lastError() != nullptr);
    }
    setLocalizedTextSource({});
}

TEST_P(SignInTest, MailLinkRegistrationAndReset)
{
    auto& sdk = *await(BoardSdkProvider::instance().read());
    await(sdk.sendLoginMailLink(kEmail));
    const QString link = QString::fromStdString(
        control(QStringLiteral("/_sim/mailbox?email=") + kEmail).value("link_code", std::string()));
    ASSERT_FALSE(link.isEmpty());
    EXPECT_TRUE(await(notifier->loginWithMailVerify(kEmail, link)));
    EXPECT_TRUE(notifier->state().isAuthenticated);
    await(notifier->logout());

    const QString newcomer = QStringLiteral("new-") + GetParam() + QStringLiteral("@kestivo.test");
    EXPECT_TRUE(await(notifier->registerAccount(newcomer, QStringLiteral("long-password-1"), std::nullopt, QString())));
    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_FALSE(notifier->state().isLoading);
    EXPECT_EQ(await(storageService->getUserEmail()).data(), newcomer);
    EXPECT_FALSE(
        await(notifier->registerAccount(newcomer, QStringLiteral("long-password-1"), std::nullopt, QString())));
    EXPECT_TRUE(notifier->state().errorMessage.has_value());

    await(sdk.auth().sendEmailVerifyCode(newcomer));
    const QString code = QString::fromStdString(
        control(QStringLiteral("/_sim/mailbox?email=") + newcomer).value("email_code", std::string()));
    EXPECT_FALSE(await(notifier->resetPassword(newcomer, QStringLiteral("another-pass-2"), QStringLiteral("000000x"))));
    EXPECT_TRUE(notifier->state().errorMessage.has_value());
    EXPECT_TRUE(await(notifier->resetPassword(newcomer, QStringLiteral("another-pass-2"), code)));
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
    EXPECT_TRUE(await(notifier->login(newcomer, QStringLiteral("another-pass-2"))));
}

INSTANTIATE_TEST_SUITE_P(BothPanelKinds, SignInTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

TEST(SignInMessages, ServerMessagesInTheInterfaceLanguage)
{
    struct Row {
        const char* message;
        const char* language;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        { "Incorrect email or password (and 1 more error)", "zh", QStringLiteral("邮箱或密码错误") },
        { "Incorrect email or password", "en", std::nullopt },
        { "Incorrect email or password", "ko", std::nullopt },
        { "User not found", "ru", QStringLiteral("Пользователь не найден") },
        { "Token error", "ja", QStringLiteral("ログイントークンが無効です。再ログインしてください") },
        { "There are too many password errors, please try again after 5 minutes.", "ja",
          QStringLiteral("パスワード誤入力が多すぎます。 5 分後に再試行してください") + QStringLiteral("s.") },
        { "There are too many password errors", "zh", QStringLiteral("密码错误次数过多，请稍后再试") },
        { "Register frequently, please try again after 30 minute", "ru",
          QStringLiteral("Слишком частая регистрация, повторите через 30 мин") },
        { "Something else", "zh", std::nullopt },
        { "   ", "zh", std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(translateServerMessage(QString::fromUtf8(row.message), QString::fromLatin1(row.language)),
                  row.expected)
            << row.message << " / " << row.language;

    setLocalizedTextSource({ {}, [] { return QStringLiteral("zh_CN"); } });
    EXPECT_EQ(currentLocaleShort(), QStringLiteral("zh"));
    setLocalizedTextSource({ {}, [] { return QString(); } });
    EXPECT_EQ(currentLocaleShort(), QStringLiteral("en"));
    setLocalizedTextSource({});
}

TEST(SignInMessages, ProxyCredentialsNeverReachTheDetailOrTheDiagnostic)
{
    const auto failure = std::make_exception_ptr(
        std::runtime_error("SOCKS connect via socks5://alice:s3cret@10.1.2.3:1080 failed: Connection refused"));
    const QString detail
        = buildUserVisibleDetail(QStringLiteral("network"), QStringLiteral("ERR-0000ABCD"), 12, failure);
    const QString block = fullDiagnosticText(QStringLiteral("ERR-0000ABCD"), 12, QStringLiteral("alice@example.com"),
                                             QStringLiteral("https://panel.example"), failure,
                                             QStringLiteral("at socks5h://bob:pw@host:1"));
    for (const QString& text : { detail, block }) {
        EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("alice:"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("bob:pw"))) << text.toStdString();
    }
    EXPECT_TRUE(block.contains(QStringLiteral("10.1.2.3:1080")));
    EXPECT_TRUE(block.contains(QStringLiteral("email:     a***e@example.com")));
    EXPECT_TRUE(block.contains(QStringLiteral("platform:  linux ")));
    EXPECT_TRUE(detail.endsWith(QStringLiteral("network · 12ms · ERR-0000ABCD")));
}

TEST(SignInMessages, EmailMasking)
{
    const std::pair<const char*, const char*> rows[] = {
        { "a@x.io", "a@x.io" }, { "ab@x.io", "a*@x.io" }, { "abcde@x.io", "a***e@x.io" },
        { "@x.io", "@x.io" },   { "none", "none" },
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(maskEmail(QString::fromLatin1(in)), QString::fromLatin1(out));
}
