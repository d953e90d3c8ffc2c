// Registration asks the routing backend for the account's configuration
// source before it reaches the panel.

#include "account/services/supabase_service.h"
#include "common/build_values.h"
#include "common/localized_text_source.h"
#include "session_notifier_fixture.h"
#include "support/async_test.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

// Used on both sides, as the build value the service reads and as the backend's --rpc-key, so the
// two agree.
const QString kRpcKey = QStringLiteral("rpc-key-for-session-tests");

class RegistrationModeTest : public test::SessionNotifierFixture {
protected:
    void SetUp() override
    {
        SessionNotifierFixture::SetUp();
        auto& values = BuildValues::instance();
        values.set(SupabaseService::kApiKey, kRpcKey);
        values.set(SupabaseService::kUserIdKey, QString(64, u'u'));
        SupabaseService::resetForTests();
        SupabaseService::proxyUrlResolver = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // The text source returns the key itself, so an error message can be compared with its key
        // and does not depend on a translation.
        setLocalizedTextSource({ [](const QString& key) { return key; }, [] { return QStringLiteral("en"); } });
        configurePanel();
        makeNotifier();
    }
    void TearDown() override
    {
        setLocalizedTextSource({});
        // The address names a backend that lived only inside the test body and has ended by now.
        BuildValues::instance().set(SupabaseService::kUrlKey, {});
        SupabaseService::resetForTests();
        SessionNotifierFixture::TearDown();
    }
};

} // namespace

TEST_F(RegistrationModeTest, AnUndecidedModeStopsBeforeThePanel)
{
    test::OssStandIn backend({ "--routing-backend", "--rpc-key", kRpcKey, "--rpc-mode", "fail" });
    BuildValues::instance().set(SupabaseService::kUrlKey, backend.url());
    EXPECT_FALSE(await(notifier->registerAccount(QStringLiteral("new@kestivo.test"), QStringLiteral("long-password-1"),
                                                 std::nullopt, QString())));
    EXPECT_EQ(notifier->state().errorMessage, QStringLiteral("checkNetwork"));
    EXPECT_FALSE(notifier->state().isLoading);
    // hits() asks the panel, not the backend: zero shows that the registration request was never
    // sent there.
    EXPECT_EQ(hits(QStringLiteral("/passport/auth/register")), 0);
}
