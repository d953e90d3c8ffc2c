// The human-verification gate: which service a panel asks for, the page that
// runs it, the origin it runs under, and the gate's outcomes against stand-in
// panels with a solver double in place of the web-view dialog.

#include "account/config/board_config.h"
#include "account/panel/captcha_gate.h"
#include "account/panel/guest_config_provider.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/sdk_ready_guard.h"
#include "common/build_values.h"
#include "panel_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/dialog_service.h"
#include "views/signin/captcha_blocked_dialog.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

// The first switch lets the panel's type name choose the service; with it off, the second switch
// means reCAPTCHA v2 whatever the name says; with both off there is nothing to solve. Type names
// are trimmed and compared without case, and keys are trimmed.
TEST(CaptchaRules, TheServiceFollowsThePanelsSwitches)
{
    const auto turnstile = CaptchaSpec::resolve(" Turnstile ", true, false, "v2", "v3", " ts-key ");
    ASSERT_TRUE(turnstile);
    EXPECT_EQ(turnstile->kind, CaptchaKind::turnstile);
    EXPECT_EQ(turnstile->siteKey, "ts-key");
    EXPECT_EQ(turnstile->fieldName(), "turnstile_token");
    EXPECT_EQ(CaptchaSpec::resolve("recaptcha-v3", true, false, "v2", "v3", "t")->kind, CaptchaKind::recaptchaV3);
    EXPECT_EQ(CaptchaSpec::resolve("recaptcha-v3", true, false, "v2", "v3", "t")->fieldName(), "recaptcha_v3_token");
    // An empty or unknown type name falls back to reCAPTCHA v2 and its key, so a panel that asks
    // for verification still gets some service.
    EXPECT_EQ(CaptchaSpec::resolve("", true, false, "v2", "v3", "t")->kind, CaptchaKind::recaptchaV2);
    EXPECT_EQ(CaptchaSpec::resolve("hcaptcha", true, false, "v2", "v3", "t")->siteKey, "v2");
    // A missing key still yields a spec, with an empty site key. Verification is required here,
    // and returning nothing would read as not required.
    const auto v2 = CaptchaSpec::resolve("turnstile", false, true, std::nullopt, "v3", "t");
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->kind, CaptchaKind::recaptchaV2);
    EXPECT_EQ(v2->siteKey, "");
    EXPECT_EQ(v2->fieldName(), "recaptcha_data");
    EXPECT_FALSE(CaptchaSpec::resolve("turnstile", false, false, "v2", "v3", "t"));

    // Recognises a panel's refusal by its wording: the Chinese phrase for human verification, or a
    // service name in either case. The last message says that the e-mail is already registered, an
    // ordinary error that must not be mistaken for one.
    EXPECT_TRUE(CaptchaGate::looksLikeCaptchaError("请完成人机验证"));
    EXPECT_TRUE(CaptchaGate::looksLikeCaptchaError("Invalid ReCaptcha token"));
    EXPECT_TRUE(CaptchaGate::looksLikeCaptchaError("turnstile failed"));
    EXPECT_FALSE(CaptchaGate::looksLikeCaptchaError(""));
    EXPECT_FALSE(CaptchaGate::looksLikeCaptchaError("邮箱已被注册"));
}

TEST(CaptchaRules, ASiteKeyCannotBreakOutOfThePage)
{
    // Collects what could end a string, an attribute or the script block: both quotes, a closing
    // tag, a backslash, line breaks and U+2028, which older JavaScript treats as a line end inside
    // a string.
    const QString hostile = QStringLiteral("k'\"</script><img src=x onerror=alert(1)>\\\n\r\u2028");
    // This form is for attributes and addresses. It drops quotes, brackets, spaces and the other
    // special characters instead of escaping them, but a hyphen stays, as the 6Lc-key case below
    // shows.
    EXPECT_EQ(CaptchaGate::safeSiteKey(hostile), "kscriptimgsrcxonerroralert1");
    // This form is for script strings and keeps the text readable: quotes and the backslash get a
    // backslash, the opening angle bracket becomes \x3C so that no tag can begin, the line feed
    // and carriage return vanish, and U+2028 is written as its escape.
    EXPECT_EQ(CaptchaGate::jsString(hostile), "'k\\'\\\"\\x3C/script>\\x3Cimg src=x onerror=alert(1)>\\\\\\u2028'");

    // Runs over all three kinds because each puts the key in a different place: a script string
    // for Turnstile, the script address for v3 and an attribute for v2.
    for (const CaptchaKind kind : { CaptchaKind::turnstile, CaptchaKind::recaptchaV3, CaptchaKind::recaptchaV2 }) {
        const QString page = CaptchaGate::buildCaptchaHtml(CaptchaSpec { kind, hostile });
        // The only closing script tags are the page's own.
        EXPECT_EQ(page.count("</script>"), page.count("<script")) << page.toStdString();
        EXPECT_FALSE(page.contains("<img")) << page.toStdString();
        EXPECT_FALSE(page.contains("onerror=alert(1)>\"")) << page.toStdString();
        EXPECT_TRUE(page.contains("function send(t)"));
    }
    const QString turnstile = CaptchaGate::buildCaptchaHtml(CaptchaSpec { CaptchaKind::turnstile, "0x4AAA" });
    EXPECT_TRUE(turnstile.contains(
        "<script src=\"https://challenges.cloudflare.com/turnstile/v0/api.js?onload=onloadTurnstileCallback\" async "
        "defer>"));
    EXPECT_TRUE(turnstile.contains("sitekey: '0x4AAA'"));
    EXPECT_TRUE(turnstile.contains("fail('turnstile-timeout')"));
    const QString v2 = CaptchaGate::buildCaptchaHtml(CaptchaSpec { CaptchaKind::recaptchaV2, "6Lc-key" });
    EXPECT_TRUE(v2.contains("data-sitekey=\"6Lc-key\" data-callback=\"send\""));
    EXPECT_TRUE(v2.contains("src=\"https://www.recaptcha.net/recaptcha/api.js\""));
    // The quote is dropped on the way into the query, so a'b becomes ab.
    EXPECT_EQ(CaptchaSpec({ CaptchaKind::recaptchaV3, "a'b" }).scriptUrl(),
              "https://www.recaptcha.net/recaptcha/api.js?render=ab");

    // The script hosts are build values.
    BuildValues::instance().set(CaptchaGate::kTurnstileOriginKey, "http://127.0.0.1:9/");
    EXPECT_EQ(CaptchaSpec({ CaptchaKind::turnstile, "k" }).scriptUrl(), "http://127.0.0.1:9/turnstile/v0/api.js");
    BuildValues::instance().remove(CaptchaGate::kTurnstileOriginKey);
}

TEST(CaptchaRules, PageOriginAndItsDomain)
{
    // The origin is always https here, even for an http panel. Path, query and surrounding blanks
    // go, while an unusual port such as 8080 stays. Ports 443 and, from http, 80 are dropped as
    // defaults. Text that does not parse as an address comes back unchanged.
    EXPECT_EQ(CaptchaGate::captchaWebViewOrigin(" http://panel.example:8080/api/v1?x=1 "),
              "https://panel.example:8080");
    EXPECT_EQ(CaptchaGate::captchaWebViewOrigin("https://panel.example:443/"), "https://panel.example");
    EXPECT_EQ(CaptchaGate::captchaWebViewOrigin("http://panel.example:80"), "https://panel.example");
    EXPECT_EQ(CaptchaGate::captchaWebViewOrigin("http://[2001:db8::1]:8443/x"), "https://[2001:db8::1]:8443");
    EXPECT_EQ(CaptchaGate::captchaWebViewOrigin("not a url"), "not a url");

    EXPECT_TRUE(CaptchaGate::isIpHost("10.0.0.1"));
    EXPECT_TRUE(CaptchaGate::isIpHost("2001:db8::1"));
    EXPECT_TRUE(CaptchaGate::isIpHost("[::1]"));
    EXPECT_FALSE(CaptchaGate::isIpHost("panel.example"));
    EXPECT_FALSE(CaptchaGate::isIpHost(""));

    EXPECT_EQ(CaptchaGate::preferDomainOrigin("http://10.0.0.1:8080", { "http://10.0.0.2", " https://panel.example " },
                                              "https://www.example"),
              "https://panel.example");
    EXPECT_EQ(CaptchaGate::preferDomainOrigin("http://10.0.0.1", { "http://10.0.0.2" }, "https://www.example"),
              "https://www.example");
    EXPECT_EQ(CaptchaGate::preferDomainOrigin("http://10.0.0.1", {}, ""), "http://10.0.0.1");
    EXPECT_EQ(CaptchaGate::preferDomainOrigin("https://own.example", { "https://panel.example" }, ""),
              "https://own.example");

    // Plain messages are kept. Styled ones, which begin with %c, are dropped unless they concern
    // the verification service, and Permissions-Policy noise is dropped even though it contains
    // the word Error.
    EXPECT_TRUE(CaptchaGate::keepConsoleMessage("Uncaught TypeError"));
    EXPECT_TRUE(CaptchaGate::keepConsoleMessage("%c Cloudflare Turnstile error"));
    EXPECT_FALSE(CaptchaGate::keepConsoleMessage("%c styled banner"));
    EXPECT_FALSE(CaptchaGate::keepConsoleMessage("Error with Permissions-Policy header"));
}

// Runs the gate against a started client and records what it would show or report. The gate's
// hooks are static, so SetUp points them at this object and TearDown must clear them; a hook left
// behind would refer to a destroyed test.
class CaptchaGateTest : public test::PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        CaptchaGate::errorToast = [this](const QString& message) { toasts << message; };
        CaptchaGate::issueSink = [this](const QString& type, const QString& detail) { issues << type + '|' + detail; };
        // Guest settings are cached across tests; without this, a test could see the verification
        // settings of the panel used before it.
        configProvider().invalidate();
    }
    void TearDown() override
    {
        CaptchaGate::errorToast = nullptr;
        CaptchaGate::issueSink = nullptr;
        CaptchaGate::solver = nullptr;
        configProvider().invalidate();
        // Puts back the limit that the unreadable-panel test shortens to 300 ms, so later tests
        // wait the normal time.
        SdkReadyGuard::limit = 10s;
        PanelFixture::TearDown();
    }
    /// The client on a stand-in panel of the given kind.
    void startOn(const test::OssStandIn& panel, const std::string& kind, const std::string& website = {})
    {
        oss.setCustom(
            Json { { "panelType", kind },
                   { "panels",
                     { { kind, Json::array({ { { "url", panel.url().toStdString() }, { "description", "p" } } }) } } },
                   { "contact", { { "website", website } } } });
        configure();
        makeNotifiers();
        await(init->initialize());
        ASSERT_EQ(init->state().status, InitializationStatus::ready);
    }

    QStringList toasts;
    // One entry per report, type and detail joined by a bar.
    QStringList issues;
};

TEST_F(CaptchaGateTest, ATokenBecomesThePanelsFieldAndEachFailureItsToast)
{
    test::OssStandIn xboard({ "--kind", "xboard" });
    startOn(xboard, "xboard");
    QStringList origins;
    std::optional<CaptchaResult> next;
    // Takes its arguments by value, so they live in the coroutine itself, and records the origin,
    // kind and key it was given. It returns whatever next holds, so next must be set before each
    // pass that reaches the solver.
    CaptchaGate::solver = [&](QString origin, CaptchaSpec spec) -> QCoro::Task<CaptchaResult> {
        origins << origin + ' ' + spec.kindName() + ' ' + spec.siteKey;
        co_return CaptchaResult(*next);
    };

    next = CaptchaResult { QStringLiteral("tok-1"), std::nullopt };
    // The callback tells the gate whether the asking page is still shown.
    CaptchaGateResult result = await(CaptchaGate::passCaptcha([] { return true; }));
    ASSERT_TRUE(result.fields);
    EXPECT_EQ(*result.fields, (QMap<QString, QString> { { "turnstile_token", "tok-1" } }));
    EXPECT_FALSE(result.failOpen);
    EXPECT_EQ(origins, QStringList { xboard.url() + " turnstile 1x00000000000000000000AA" });
    EXPECT_FALSE(CaptchaGate::captchaFailOpenHint(result));

    next = CaptchaResult { std::nullopt, CaptchaFailure::rejected };
    result = await(CaptchaGate::passCaptcha([] { return true; }));
    EXPECT_FALSE(result.fields);
    EXPECT_EQ(toasts, QStringList { "Verification failed, please try again" });
    EXPECT_EQ(issues, QStringList { "captcha_rejected|turnstile" });

    next = CaptchaResult { std::nullopt, CaptchaFailure::cancelled };
    // Cancelling was the user's own choice, so the request stops without a message: the count
    // stays at the one toast from the rejection.
    result = await(CaptchaGate::passCaptcha([] { return true; }));
    EXPECT_FALSE(result.fields);
    EXPECT_EQ(toasts.size(), 1);

    // Having nothing to run the page with is treated like a service that cannot be reached: the
    // request stops, with a toast and a report.
    CaptchaGate::solver = nullptr;
    result = await(CaptchaGate::passCaptcha([] { return true; }));
    EXPECT_FALSE(result.fields);
    EXPECT_EQ(toasts.last(), "Failed to load the verification service. Check your network and try again");
    EXPECT_EQ(issues.last(), "captcha_unreachable|turnstile");

    // A page no longer shown stops without a word.
    const qsizetype shown = toasts.size();
    result = await(CaptchaGate::passCaptcha([] { return false; }));
    EXPECT_FALSE(result.fields);
    EXPECT_EQ(toasts.size(), shown);
}

TEST_F(CaptchaGateTest, APanelWithoutVerificationNeedsNothingAndAnUnreadableOneFailsOpen)
{
    startOn(oss, "v2board", "www.example");
    CaptchaGateResult result = await(CaptchaGate::passCaptcha([] { return true; }));
    // An empty map and no map mean different things. Empty says go on with no extra field; no map,
    // as in the failures above, says do not send the request.
    ASSERT_TRUE(result.fields);
    EXPECT_TRUE(result.fields->isEmpty());
    EXPECT_FALSE(result.failOpen);

    // The website has no scheme: the blocked dialog offers no website.
    const CaptchaBlockedContent content = CaptchaGate::blockedDialogContent(" 请先完成验证 ");
    EXPECT_EQ(content.title, "Complete the verification on the website");
    EXPECT_TRUE(content.body.endsWith("\n\nPanel message: 请先完成验证")) << content.body.toStdString();
    EXPECT_FALSE(content.websiteUrl);

    // Every source of the settings has to go: the client, the remote configuration and the cached
    // guest settings. If one stayed, the gate might still get an answer. The short limit keeps the
    // wait for a ready client to 300 ms.
    SdkReadyGuard::limit = 300ms;
    BoardSdkProvider::instance().invalidate();
    BoardConfig::reset();
    configProvider().invalidate();
    result = await(CaptchaGate::passCaptcha([] { return true; }));
    ASSERT_TRUE(result.fields);
    EXPECT_TRUE(result.fields->isEmpty());
    // The fields look the same as for a panel without verification; only this flag tells that the
    // settings were unknown. The hint relies on it to explain a later refusal by the panel.
    EXPECT_TRUE(result.failOpen);
    EXPECT_EQ(CaptchaGate::captchaFailOpenHint(result),
              "(Panel settings could not be fetched at the time; if the error concerns human verification, retry "
              "later or contact support)");
}

} // namespace

namespace {

// Covers the dialog a refused user sees. The dialog service is a shared instance, so it is
// attached for each test, and TearDown closes what is open before detaching it.
class CaptchaBlockedDialogTest : public test::PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        DialogService::instance()->attach();
    }
    void TearDown() override
    {
        DialogService::instance()->closeAll();
        DialogService::instance()->detach();
        PanelFixture::TearDown();
    }
    // A refreshed configuration is enough, as the dialog takes the website from there; no client
    // is started.
    void setWebsite(const std::string& website)
    {
        oss.setCustom(Json {
            { "panelType", "v2board" },
            { "panels",
              { { "v2board", Json::array({ { { "url", oss.url().toStdString() }, { "description", "p" } } }) } } },
            { "contact", { { "website", website } } } });
        configure();
        await(BoardConfig::refresh());
    }
};

TEST_F(CaptchaBlockedDialogTest, OpenWebsiteOnlyWithAUsableAddress)
{
    setWebsite("https://www.example");
    QList<QUrl> opened;
    // Takes the place of the browser: it records the address and reports success.
    auto opener = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    // Not awaited yet, because the task ends only once the dialog is closed. The test first
    // inspects the open dialog, then closes it with true, the confirm button, and only then awaits
    // the task.
    auto shown = showCaptchaBlockedDialog(QStringLiteral("需要人机验证"), opener);
    auto* model = qobject_cast<MessageDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->confirmText(), "Open website");
    EXPECT_EQ(model->cancelText(), "Got it");
    EXPECT_TRUE(model->message().endsWith("Panel message: 需要人机验证"));
    DialogService::instance()->close(true);
    await(std::move(shown));
    EXPECT_EQ(opened, QList<QUrl> { QUrl("https://www.example") });

    setWebsite("www.example");
    auto again = showCaptchaBlockedDialog(QString(), opener);
    model = qobject_cast<MessageDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(model);
    // Without a usable website a single button is left. It is the confirm button that now carries
    // the dismissing text, so closing with true must not open anything, which the unchanged count
    // of 1 checks at the end.
    EXPECT_EQ(model->confirmText(), "Got it");
    EXPECT_EQ(model->cancelText(), "");
    EXPECT_FALSE(model->message().contains("Panel message"));
    DialogService::instance()->close(true);
    await(std::move(again));
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
