// The mail-link sign-in: the code found in pasted text, the link request
// and its answers, the clipboard pick-up and the sign-in with the code.

#include "account/models/board_exception.h"
#include "account/panel/mail_login_token.h"
#include "login_page_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/signin/mail_login_sheet_model.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using kestivo::test::waitUntil;

namespace {

// The rows fix two accepted forms. In a link, "verify=" must stand at the start of a parameter, so
// "xverify=" and a bare "verify=abc" give nothing, and the value ends at the first character that
// cannot belong to it: "tok.en" yields "tok". Without a link, the trimmed text must be the code
// and nothing else.
TEST(MailLoginToken, FoundInTheLinkOrAsTheBareCode)
{
    // 32 lower-case hex digits. The rows below break that shape one way at a time: upper case, a
    // word in front, or 31 digits.
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "https://panel.test/#/login?verify=Ab_9-x&redirect=dashboard", QStringLiteral("Ab_9-x") },
        { "https://panel.test/login#verify=tok.en", QStringLiteral("tok") },
        { "https://panel.test/login?xverify=abc", std::nullopt },
        { "verify=abc", std::nullopt },
        { "  " + hex + "\n", hex },
        { hex.toUpper(), std::nullopt },
        { "code " + hex, std::nullopt },
        { hex.left(31), std::nullopt },
        { "   ", std::nullopt },
    };
    for (const auto& [pasted, code] : cases)
        EXPECT_EQ(extractMailLoginToken(pasted), code) << pasted.toStdString();
}

class MailLoginTest : public test::LoginPageFixture {
protected:
    // Builds the model on lambdas that read the fixture's fields when they are called, so a test
    // can change an answer between two awaits on the same model. The lambdas hold `this`, so the
    // model must not outlive the fixture.
    std::unique_ptr<MailLoginSheetModel> sheet(const QString& email = {})
    {
        MailLoginDeps d {
            .form = {
                .ensureReady = []() -> QCoro::Task<> { co_return; },
                .toast = [this](const QString& text, ToastKind) { toasts << text; },
                .showFailure = [this](const QString& message, std::exception_ptr, const QString& title) {
                    // The form's failures carry a title before the bar, while the sheet's own
                    // showFailure below records the bare message. The recorded text therefore
                    // tells which of the two was used.
                    failures << title + u'|' + message;
                },
                .close = [this] { ++closes; },
            },
            .moveToAccountSource = [this](QString address) -> QCoro::Task<> {
                // Recorded before the throw, so a test can see that the move was tried. The
                // co_return after the throw is not reached, but it makes the lambda a coroutine:
                // the exception arrives when the task is awaited, not at the call.
                moves << address;
                throw std::runtime_error("no routing backend");
                co_return;
            },
            .sendLink = [this](QString address) -> QCoro::Task<boardsdk::MailLinkSendResult> {
                // Noted before the possible throw, so a request that fails is counted too.
                linkRequests << address;
                if (sendThrows)
                    throw BoardException(QStringLiteral("500"), QStringLiteral("邮件服务异常"));
                co_return boardsdk::MailLinkSendResult(answer);
            },
            .signIn = [this](QString address, QString code) -> QCoro::Task<bool> {
                signIns << address + u'|' + code;
                co_return signedIn;
            },
            .errorMessage = [this] { return refusal; },
            .lastError = [] { return std::exception_ptr(); },
            .errorDetail = [] { return std::optional<QString>(); },
            .showFailure = [this](const QString& message, std::exception_ptr,
                                  std::optional<QString>) { failures << message; },
            .clipboardText = [this] { return clipboard; },
        };
        return std::make_unique<MailLoginSheetModel>(email, std::move(d));
    }

    // Left at its default, the answer counts as a link that was sent; the clipboard test relies on
    // this.
    boardsdk::MailLinkSendResult answer;
    bool sendThrows = false;
    bool signedIn = true;
    // The text that errorMessage hands out once signIn has returned false.
    std::optional<QString> refusal;
    QString clipboard;
    int closes = 0;
    QStringList moves;
    QStringList linkRequests;
    QStringList signIns;
};

TEST_F(MailLoginTest, TheRequestAndItsAnswers)
{
    // Blanks count as no address, and "user" has no domain part. Both are stopped before
    // linkRequests grows.
    auto model = sheet(QStringLiteral("  "));
    await(model->sendLink());
    EXPECT_EQ(toasts.takeLast(), "Please enter email address");
    model->setEmail(QStringLiteral("user"));
    await(model->sendLink());
    EXPECT_EQ(toasts.takeLast(), "Please enter a valid email address");
    EXPECT_TRUE(linkRequests.isEmpty());

    // A failed move to the account's source does not stop the request.
    model->setEmail(QStringLiteral(" user@example.com "));
    // The address arrives trimmed at the move and at the request. A refused request leaves the
    // sheet in its first state, with sending cleared so that the next request can run.
    answer = { boardsdk::MailLinkSendOutcome::tooFrequent, std::nullopt };
    await(model->sendLink());
    EXPECT_EQ(moves, QStringList { "user@example.com" });
    EXPECT_EQ(linkRequests, QStringList { "user@example.com" });
    EXPECT_EQ(toasts.takeLast(), "Sent too recently, try again in a minute");
    EXPECT_FALSE(model->sent());
    EXPECT_FALSE(model->sending());

    sendThrows = true;
    await(model->sendLink());
    // The panel's own text.
    EXPECT_EQ(failures.takeLast(), "Send failed|邮件服务异常");
    // With the throw left on, the next request would not get as far as its answer.
    sendThrows = false;

    answer = { boardsdk::MailLinkSendOutcome::unavailable, std::nullopt };
    await(model->sendLink());
    EXPECT_EQ(toasts.takeLast(), "This panel has email login turned off (or the client and panel configs don't match)");
    // The count is total for the model, so 1 also shows that the two failures before it left the
    // sheet open.
    EXPECT_EQ(closes, 1);
}

TEST_F(MailLoginTest, ASentLinkPicksACodeFromTheClipboardAndSignsIn)
{
    auto model = sheet(QStringLiteral("user@example.com"));
    // The blanks around the link are dropped, but "&x=1" stays in the field: the code is cut out
    // of the link at sign-in, not at pick-up.
    clipboard = QStringLiteral("  https://panel.test/#/login?verify=abc123&x=1 ");
    await(model->sendLink());
    EXPECT_TRUE(model->sent());
    EXPECT_EQ(model->link(), "https://panel.test/#/login?verify=abc123&x=1");
    EXPECT_EQ(toasts,
              (QStringList { "Email sent. The link is valid for 5 minutes and can only be used once.",
                             "Login link picked up from the clipboard" }));
    // The address is fixed while the sheet waits for the link.
    model->setEmail(QStringLiteral("other@example.com"));
    EXPECT_EQ(model->email(), "user@example.com");

    // A second request does not overwrite what is in the field.
    toasts.clear();
    // The clipboard still holds the link, so only the text already in the field can keep the
    // second request from picking it up. One toast instead of two confirms that no pick-up took
    // place.
    model->setLink(QStringLiteral("typed"));
    model->requestAgain();
    EXPECT_FALSE(model->sent());
    await(model->sendLink());
    EXPECT_EQ(model->link(), "typed");
    EXPECT_EQ(toasts.size(), 1);

    // "typed" is neither a link with a code nor a bare code, so the attempt ends before signIn is
    // called.
    await(model->signIn());
    EXPECT_EQ(toasts.takeLast(), "No login token found in what you pasted — paste the full link");
    EXPECT_TRUE(signIns.isEmpty());

    model->paste();
    EXPECT_EQ(model->link(), "https://panel.test/#/login?verify=abc123&x=1");
    // A refused sign-in keeps the sheet and its link, which is why the next attempt succeeds
    // without pasting again.
    signedIn = false;
    refusal = QStringLiteral("链接已失效");
    await(model->signIn());
    EXPECT_EQ(failures.takeLast(), "链接已失效");
    EXPECT_EQ(closes, 0);
    signedIn = true;
    await(model->signIn());
    EXPECT_EQ(signIns.last(), "user@example.com|abc123");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(toasts.takeLast(), "Login successful");
}

TEST_F(MailLoginTest, BothStatesDrawn)
{
    auto model = sheet(QStringLiteral("user@example.com"));
    // A fatal assertion inside showPage returns from that helper alone; the wrapper ends the test
    // as well, before root is used.
    ASSERT_NO_FATAL_FAILURE(
        showPage(QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/signin/MailLoginSheet.qml")), model.get()));
    root->setHeight(root->implicitHeight());
    grab(QStringLiteral("mail-login-request"));
    tap(find("mail-login-send"));
    // The tap starts a request that the test has no task to await, so it waits for both flags:
    // sent set and sending cleared.
    ASSERT_TRUE(waitUntil([&] { return model->sent() && !model->sending(); }));
    settle(50);
    EXPECT_NE(find("mail-login-link"), nullptr);
    tap(find("mail-login-paste"));
    settle(50);
    grab(QStringLiteral("mail-login-paste"));
    // The page is bound to the model, a local that is destroyed before the fixture's members, so
    // the page has to go first.
    root.reset();
}

} // namespace
