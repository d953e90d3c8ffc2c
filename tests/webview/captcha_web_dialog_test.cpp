// The verification dialog running the gate's page in a real web engine
// against the stand-in panel's stand-in service scripts.

#include "common/build_values.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/stand_in_panel.h"
#include "webview/captcha_bridge.h"
#include "webview/captcha_web_dialog.h"
#include "webview/web_engine_as_root.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestivo;
using account::CaptchaFailure;
using account::CaptchaKind;
using account::CaptchaResult;
using account::CaptchaSpec;
using kestivo::test::await;
using namespace std::chrono_literals;

// The web engine's own (uninstrumented) code frees some of its objects with a
// size that differs from the allocation, and keeps process-wide state to the
// end; both are inside the engine, not ours, and only those are excused.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

namespace {

class CaptchaWebDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::allowWebEngineAsRoot(); }
    void SetUp() override
    {
        const quint16 port = test::startStandInPanel(panel, {});
        ASSERT_GT(port, 0);
        const QString url = QStringLiteral("http://127.0.0.1:") + QString::number(port);
        BuildValues::instance().set(account::CaptchaGate::kTurnstileOriginKey, url);
        BuildValues::instance().set(account::CaptchaGate::kRecaptchaOriginKey, url);
    }
    void TearDown() override
    {
        CaptchaWebDialog::limit = 60s;
        BuildValues::instance().remove(account::CaptchaGate::kTurnstileOriginKey);
        BuildValues::instance().remove(account::CaptchaGate::kRecaptchaOriginKey);
        panel.kill();
        panel.waitForFinished(2000);
    }
    static CaptchaResult solve(CaptchaKind kind, const QString& key)
    {
        return await(CaptchaWebDialog::solve(QStringLiteral("http://panel.test/api/v1"), CaptchaSpec { kind, key }));
    }

    QProcess panel;
};

TEST_F(CaptchaWebDialogTest, EachServiceHandsItsTokenBack)
{
    CaptchaResult result = solve(CaptchaKind::turnstile, QStringLiteral("site-key"));
    EXPECT_EQ(result.token, "stub-token:site-key");
    EXPECT_FALSE(result.failure);
    result = solve(CaptchaKind::recaptchaV3, QStringLiteral("v3-key"));
    EXPECT_EQ(result.token, "stub-v3:v3-key");
    result = solve(CaptchaKind::recaptchaV2, QStringLiteral("v2-key"));
    EXPECT_EQ(result.token, "stub-v2:v2-key");
    // A key with a quote and "<" reaches the service intact and breaks nothing.
    result = solve(CaptchaKind::turnstile, QStringLiteral("a'b\"<c</script>"));
    EXPECT_EQ(result.token, "stub-token:a'b\"<c</script>");
}

TEST_F(CaptchaWebDialogTest, ErrorsSilenceAndClosingEndTheAttempt)
{
    CaptchaResult result = solve(CaptchaKind::turnstile, QStringLiteral("stub-error"));
    EXPECT_FALSE(result.token);
    EXPECT_EQ(result.failure, CaptchaFailure::rejected);
    result = solve(CaptchaKind::recaptchaV3, QStringLiteral("stub-error"));
    EXPECT_EQ(result.failure, CaptchaFailure::rejected);

    CaptchaWebDialog::limit = 1500ms;
    result = solve(CaptchaKind::turnstile, QStringLiteral("stub-silent"));
    EXPECT_EQ(result.failure, CaptchaFailure::unreachable);

    CaptchaWebDialog::limit = 60s;
    auto attempt = CaptchaWebDialog::solve(QStringLiteral("http://panel.test"),
                                           CaptchaSpec { CaptchaKind::turnstile, QStringLiteral("stub-silent") });
    ASSERT_TRUE(CaptchaWebDialog::current);
    CaptchaWebDialog::current->reject();
    result = await(std::move(attempt));
    EXPECT_EQ(result.failure, CaptchaFailure::cancelled);
}

TEST_F(CaptchaWebDialogTest, ThePageCannotLeadTheDialogElsewhere)
{
    // The service script sends the dialog to a page that claims a token at
    // once; the dialog stays on its own page, and the claim never arrives.
    CaptchaWebDialog::limit = 3s;
    const CaptchaResult result = solve(CaptchaKind::turnstile, QStringLiteral("stub-navigate"));
    EXPECT_FALSE(result.token);
    EXPECT_EQ(result.failure, CaptchaFailure::unreachable);
}

TEST(CaptchaBridgeReports, OnlyTheTwoShapesAreTaken)
{
    EXPECT_EQ(CaptchaBridge::parse({ { "ok", true }, { "token", "t" } })->text, "t");
    EXPECT_EQ(CaptchaBridge::parse({ { "ok", false }, { "reason", "r" } })->text, "r");
    EXPECT_FALSE(CaptchaBridge::parse({ { "ok", true }, { "token", "t" }, { "extra", 1 } }));
    EXPECT_FALSE(CaptchaBridge::parse({ { "ok", "yes" }, { "token", "t" } }));
    EXPECT_FALSE(CaptchaBridge::parse({ { "ok", true }, { "reason", "t" } }));
    EXPECT_FALSE(CaptchaBridge::parse({ { "ok", true }, { "token", 5 } }));
    EXPECT_FALSE(CaptchaBridge::parse({ { "ok", true }, { "token", QString(20000, 'x') } }));
    EXPECT_TRUE(CaptchaBridge::parse({ { "ok", true } }));
}

} // namespace
