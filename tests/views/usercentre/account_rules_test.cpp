// The account page's rules on their own: the masked e-mail, the reset line
// around a day either way, the panel-kind gates, the check-in tooltip, the
// gift-card request and verdict, the password checks and what a password
// change leaves of the session.

#include "boardsdk/board_exceptions.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "usercentre/account_rules.h"
#include "usercentre/gift_card.h"
#include "usercentre/password_change.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace kestivo::usercentre;

// Sets the language to English before each test, because the reset line, the check-in tooltip and
// the gift-card verdict come back as localized text and are compared with English literals.
// Localization is a process-wide singleton, so the setting stays in force after a test ends.
class AccountRules : public ::testing::Test {
protected:
    void SetUp() override { Localization::instance().applyLanguageSetting(QStringLiteral("en")); }
};

// The part before the first "@" decides the mask: one character or none, or no "@" at all, leaves
// the text as it is. Two characters keep one ("ab" gives "a***"), three or more keep three. In
// "abcd@x@y" the second "@" belongs to the untouched rest.
TEST_F(AccountRules, MaskEmail)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const auto& c : std::initializer_list<Case> { { "", "" },
                                                       { "nobody", "nobody" },
                                                       { "a@x.io", "a@x.io" },
                                                       { "@x.io", "@x.io" },
                                                       { "ab@x.io", "a***@x.io" },
                                                       { "abc@x.io", "abc***@x.io" },
                                                       { "demo.user@kestivo.test", "dem***@kestivo.test" },
                                                       { "abcd@x@y", "abc***@x@y" } })
        EXPECT_EQ(maskEmail(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(AccountRules, ResetLineCountsWholeDaysTowardZero)
{
    // The current time is passed in, so a fixed instant makes each offset exact and the result
    // independent of the system clock.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000);
    struct Case {
        qint64 hours;
        const char* text;
    };
    // The difference is cut to whole days toward zero, so 23 hours either way is day 0 and reads
    // as today. Rounding down would turn -23 hours into day -1 and wrongly report a past reset.
    // -25 hours is day -1, and 293 hours (24 * 12 + 5) is 12 days.
    for (const auto& c : std::initializer_list<Case> { { 23, "Traffic resets today" },
                                                       { -23, "Traffic resets today" },
                                                       { 0, "Traffic resets today" },
                                                       { 25, "Traffic resets in 1 day" },
                                                       { 24 * 12 + 5, "Traffic resets in 12 days" },
                                                       { -25, "Traffic has been reset" } })
        EXPECT_EQ(resetText(now.addSecs(c.hours * 3600), now), QString::fromUtf8(c.text)) << c.hours;
}

TEST_F(AccountRules, PanelKindGates)
{
    struct Case {
        std::optional<QString> kind;
        bool security;
        bool topUp;
    };
    // The two gates treat letter case differently. Account security accepts both "xboard" and
    // "XBoard", while top-up is hidden for the lower-case spelling and shown for the other.
    // Changing either comparison to match the other breaks a row here. Without a kind everything
    // is off, whereas an unlisted kind such as "sspanel" still gets top-up.
    for (const auto& c : std::initializer_list<Case> { { std::nullopt, false, false },
                                                       { QStringLiteral("xboard"), true, false },
                                                       { QStringLiteral("XBoard"), true, true },
                                                       { QStringLiteral("v2board"), true, true },
                                                       { QStringLiteral("xv2b"), true, true },
                                                       { QStringLiteral("sspanel"), false, true } }) {
        const QString name = c.kind.value_or(QStringLiteral("<none>"));
        EXPECT_EQ(supportsAccountSecurity(c.kind), c.security) << name.toStdString();
        // The e-mail reminder has no column of its own: for every kind listed it must agree with
        // account security.
        EXPECT_EQ(supportsEmailReminder(c.kind), c.security) << name.toStdString();
        EXPECT_EQ(showsTopUp(c.kind), c.topUp) << name.toStdString();
    }
}

TEST_F(AccountRules, CheckinTooltipAndTap)
{
    struct Case {
        boardsdk::CheckinStatus status;
        const char* tooltip;
        bool tappable;
    };
    // The rows fix the precedence. A reason text wins over a streak of 5 and blocks the tap, and a
    // day already checked in wins over the streak as well. A streak of 0 or 1 shows the plain
    // label, and 3 shows the count. The last row differs from the one before only in its first
    // flag, which blocks the tap but leaves the tooltip alone.
    const std::initializer_list<Case> cases {
        { { true, false, 5, QStringLiteral("Bind Telegram first") }, "Bind Telegram first", false },
        { { true, true, 5, std::nullopt }, "Checked in today", false },
        { { true, false, 1, std::nullopt }, "Daily Check-in", true },
        { { true, false, 0, std::nullopt }, "Daily Check-in", true },
        { { true, false, 3, std::nullopt }, "3-day streak", true },
        { { false, false, 3, std::nullopt }, "3-day streak", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkinTooltip(c.status), QString::fromUtf8(c.tooltip)) << c.tooltip;
        EXPECT_EQ(canCheckIn(c.status), c.tappable) << c.tooltip;
    }
}

// The kind is matched exactly, letter case included. "xv2b" and "v2board" select one path, and
// every other spelling or kind tried here gets the second. The body key changes along with the
// path ("giftcard" or "code"), so the two must be switched together.
TEST_F(AccountRules, GiftCardRequestFollowsTheKindAsStored)
{
    const auto fork = giftCardRequest(QStringLiteral("xv2b"), QStringLiteral("CODE"));
    EXPECT_EQ(fork.path, QStringLiteral("/user/redeemgiftcard"));
    EXPECT_EQ(fork.body, Json({ { "giftcard", "CODE" } }));
    EXPECT_EQ(giftCardRequest(QStringLiteral("v2board"), QStringLiteral("C")).path,
              QStringLiteral("/user/redeemgiftcard"));
    // "V2Board" differs from the "v2board" above in case alone, yet has to take the other path.
    for (const char* kind : { "xboard", "V2Board", "other" }) {
        const auto request = giftCardRequest(QString::fromLatin1(kind), QStringLiteral("CODE"));
        EXPECT_EQ(request.path, QStringLiteral("/user/gift-card/redeem")) << kind;
        EXPECT_EQ(request.body, Json({ { "code", "CODE" } })) << kind;
    }
}

TEST_F(AccountRules, GiftCardVerdict)
{
    struct Case {
        const char* reply;
        bool success;
        const char* message;
    };
    // Success means that "data" is present and is neither null nor false. This is not a truth
    // test: 0 and an empty string still count as redeemed. A text in "message" replaces the
    // default wording for both verdicts, and a null message counts as absent.
    for (const auto& c :
         std::initializer_list<Case> { { R"({"data": true})", true, "Redeem successful" },
                                       { R"({"data": 0})", true, "Redeem successful" },
                                       { R"({"data": ""})", true, "Redeem successful" },
                                       { R"({"data": {"balance": 10}, "message": "已到账"})", true, "已到账" },
                                       { R"({"data": false})", false, "Redeem failed" },
                                       { R"({"data": null})", false, "Redeem failed" },
                                       { R"({"message": "已被使用"})", false, "已被使用" },
                                       { R"({"data": false, "message": null})", false, "Redeem failed" } }) {
        const auto verdict = judgeGiftCardReply(Json::parse(c.reply));
        EXPECT_EQ(verdict.success, c.success) << c.reply;
        EXPECT_EQ(verdict.message, QString::fromUtf8(c.message)) << c.reply;
    }
    // A message that is neither text nor null throws, even though "data" alone would mean success,
    // so a caller has to be ready for an exception as well as a verdict.
    EXPECT_THROW(judgeGiftCardReply(Json::parse(R"({"data": true, "message": 5})")), std::exception);
}

TEST_F(AccountRules, PasswordFieldsAreCheckedInOrder)
{
    struct Case {
        const char* current;
        const char* next;
        const char* confirm;
        const char* problem; // null: none
    };
    // One beyond the longest password a panel takes.
    static const std::string longText(257, 'p');
    const char* kLong = longText.c_str();
    // The rows overlap on purpose to pin the order of the checks. An empty confirmation is
    // reported before the short new password. A 257-character entry is reported before the
    // mismatch with "other12". The mismatch of two 7-character entries is reported before their
    // length. Eight characters are enough, and a current password of three spaces is not trimmed
    // to empty.
    for (const auto& c : std::initializer_list<Case> { { "", "", "", "minePasswordEmpty" },
                                                       { "old", "short", "", "minePasswordEmpty" },
                                                       { "old", "short12", "other12", "minePasswordMismatch" },
                                                       { "old", "1234567", "1234567", "minePasswordTooShort" },
                                                       { "old", "12345678", "12345678", nullptr },
                                                       { "old", kLong, kLong, "entryTooLong" },
                                                       { kLong, "12345678", "12345678", "entryTooLong" },
                                                       { "old", kLong, "other12", "entryTooLong" },
                                                       { "   ", "12345678", "12345678", nullptr } }) {
        // The problem comes back as a key rather than display text, so the comparison does not
        // depend on the language.
        const auto problem = passwordFieldsProblem(QString::fromUtf8(c.current), QString::fromUtf8(c.next),
                                                   QString::fromUtf8(c.confirm));
        if (c.problem)
            EXPECT_EQ(problem, QString::fromLatin1(c.problem)) << c.next;
        else
            EXPECT_EQ(problem, std::nullopt) << c.next;
    }
}

TEST_F(AccountRules, OnlyARefusedSessionIsSignedInAgain)
{
    enum class Probe { works, auth, api401, api403, api500, network };
    struct Case {
        Probe probe;
        std::optional<bool> relogin; // none: the re-login throws
        PasswordChangeOutcome outcome;
        // The number of sign-ins is checked beside the outcome, because sessionKept alone would
        // not reveal a needless sign-in.
        int relogins;
    };
    // A 401, a 403 or an AuthException counts as a refused session and leads to one sign-in. Its
    // answer decides between sessionRestored and needRelogin, and a sign-in that throws counts
    // like one that answers false. A 500 or a network failure says nothing about the session, so
    // it is kept without a sign-in.
    const std::initializer_list<Case> cases {
        { Probe::works, true, PasswordChangeOutcome::sessionKept, 0 },
        { Probe::api403, true, PasswordChangeOutcome::sessionRestored, 1 },
        { Probe::api401, false, PasswordChangeOutcome::needRelogin, 1 },
        { Probe::auth, std::nullopt, PasswordChangeOutcome::needRelogin, 1 },
        { Probe::api500, true, PasswordChangeOutcome::sessionKept, 0 },
        { Probe::network, true, PasswordChangeOutcome::sessionKept, 0 },
    };
    for (const auto& c : cases) {
        int relogins = 0;
        // Captures of a coroutine lambda live in the closure object, not in the coroutine frame.
        // The probe and the re-login are therefore named locals that outlive the await below.
        auto probe = [kind = c.probe]() -> QCoro::Task<> {
            // The co_return makes this lambda a coroutine, so the exceptions below reach whoever
            // awaits the task instead of leaving the call itself.
            switch (kind) {
            case Probe::works:
                co_return;
            case Probe::auth:
                throw boardsdk::AuthException(QStringLiteral("expired"), 401);
            case Probe::api401:
                throw boardsdk::ApiException(QStringLiteral("refused"), 401);
            case Probe::api403:
                throw boardsdk::ApiException(QStringLiteral("refused"), 403);
            case Probe::api500:
                throw boardsdk::ApiException(QStringLiteral("broken"), 500);
            case Probe::network:
                throw boardsdk::NetworkException(QStringLiteral("no route"));
            }
        };
        auto relogin = [&relogins, answer = c.relogin]() -> QCoro::Task<bool> {
            // Counted before the throw, so a failed sign-in is still seen as one attempt.
            ++relogins;
            if (!answer)
                throw std::runtime_error("sign-in failed");
            co_return *answer;
        };
        EXPECT_EQ(await(recoverSessionAfterPasswordChange(probe, relogin)), c.outcome) << int(c.probe);
        EXPECT_EQ(relogins, c.relogins) << int(c.probe);
    }
}

} // namespace
} // namespace kestivo::test
