// The invitation state over doubles of the panel reads and the session: the
// money texts, site addresses and links, the loads, transfers, withdrawals,
// code creation, history paging and the reset on sign-out.

#include "common/async/completer.h"
#include "common/humanize_error.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "usercentre/invite_notifier.h"
#include "usercentre/invite_site_url.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestivo::test {
namespace {

using usercentre::InviteNotifier;
using usercentre::InviteState;

TEST(InviteMoney, TextsRoundTheExactValueWithTiesAwayFromZero)
{
    struct Case {
        double yuan;
        const char* text;
    };
    // Below 1000 the text has two decimals, from 1000 on one decimal and a k: 1234.5 / 1000 =
    // 1.2345 gives 1.2k. The limit is tested before rounding, so 999.995 stays in the plain form
    // and reads 1000.00. The values 0.125 and 0.375 are exact in binary, so they are true ties and
    // go away from zero. A negative amount that rounds to nothing loses its sign.
    const Case cases[] = {
        { 0, "¥0.00" },
        { 12.5, "¥12.50" },
        { 999.99, "¥999.99" },
        { 1000, "¥1.0k" },
        { 1234.5, "¥1.2k" },
        { 12345, "¥12.3k" },
        { 0.125, "¥0.13" },
        { 0.375, "¥0.38" },
        // 0.145 is stored just below the tie, so it goes down.
        { 0.145, "¥0.14" },
        { 999.995, "¥1000.00" },
        { 9999.95, "¥10.0k" },
        { -0.125, "¥-0.13" },
        { -0.001, "¥0.00" },
        { 123456789, "¥123456.8k" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(usercentre::formatCommissionAmount(c.yuan), QString::fromUtf8(c.text)) << c.yuan;
    // A value that is not finite falls back to zero instead of printing "inf".
    EXPECT_EQ(usercentre::formatCommissionAmount(std::numeric_limits<double>::infinity()), "¥0.00");
    // 1e300 / 1000 = 1e297 has 298 digits before the point. With the currency sign, the point and
    // one decimal, and the k, that makes 302 characters, so no fixed buffer may cut the text.
    EXPECT_EQ(usercentre::formatCommissionAmount(1e300).size(), 1 + 298 + 2 + 1);
}

TEST(InviteMoney, TheStatesTextsWithAndWithoutDataOrUser)
{
    // With neither invitation data nor a user, the available amount and the wallet show dots for
    // unknown, while the pending and total amounts show zero.
    InviteState s;
    EXPECT_EQ(s.formattedAvailableCommission(), "···");
    EXPECT_EQ(s.formattedWalletBalance(), "···");
    EXPECT_EQ(s.formattedPendingCommission(), "¥0.00");
    EXPECT_EQ(s.formattedCommission(), "¥0.00");
    s.userInfo = account::DomainUser {};
    s.userInfo->commissionBalanceInCents = 12345;
    // User amounts are in cents: 123456 is 1234.56 and therefore 1.2k. The statistics set further
    // down are in whole currency units, so the two must not be mixed.
    s.userInfo->balanceInCents = 123456;
    // Without invitation data the user's own commission balance is shown.
    EXPECT_EQ(s.formattedAvailableCommission(), "¥123.45");
    EXPECT_EQ(s.formattedWalletBalance(), "¥1.2k");
    s.userInfo->balanceInCents = 999;
    EXPECT_EQ(s.formattedWalletBalance(), "¥9.99");
    s.inviteData = account::DomainInvite {};
    s.inviteData->stats.availableCommission = 10;
    s.inviteData->stats.totalCommission = 1000;
    s.inviteData->stats.pendingCommission = 0.01;
    // Once the statistics are there they win: the available text changes from 123.45 to 10.00
    // although the user still holds 12345 cents.
    EXPECT_EQ(s.formattedAvailableCommission(), "¥10.00");
    EXPECT_EQ(s.formattedCommission(), "¥1.0k");
    EXPECT_EQ(s.formattedPendingCommission(), "¥0.01");
}

TEST(InviteMoney, TypedAmountsReadInTheCLocale)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Surrounding spaces, a sign and an exponent are accepted. A comma is refused outright, since
    // "1,5" and "1,000" would mean different things by locale and a wrong guess moves money.
    // Overflow, inf, nan and hex digits give no value rather than a strange one. Zero and negative
    // numbers are read; judging them is left to the caller.
    const Case cases[] = {
        { "10", 10.0 },
        { " 10.01 ", 10.01 },
        { "1e1", 10.0 },
        { "+2.5E-1", 0.25 },
        { "-1", -1.0 },
        { "0", 0.0 },
        { ".5", 0.5 },
        { "1e999", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "abc", std::nullopt },
        { "1,5", std::nullopt },
        { "1,000", std::nullopt },
        { "inf", std::nullopt },
        { "nan", std::nullopt },
        { "0x10", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(usercentre::readTypedAmount(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(InviteLinks, SiteAddressesAreNormalised)
{
    struct Case {
        std::optional<QString> in;
        const char* out;
    };
    // A missing scheme becomes https, and the slashes at the end go. An existing scheme, the case
    // of the letters, a port and a path stay as typed. What has a scheme but no host gives an
    // empty text, which the callers treat as no address.
    const Case cases[] = {
        { std::nullopt, "" },
        { QStringLiteral(""), "" },
        { QStringLiteral("   "), "" },
        { QStringLiteral("panel.example///"), "https://panel.example" },
        { QStringLiteral(" HTTPS://Panel.Example/ "), "HTTPS://Panel.Example" },
        { QStringLiteral("http://1.2.3.4:8080/app/"), "http://1.2.3.4:8080/app" },
        { QStringLiteral("https://"), "" },
        { QStringLiteral("https:///"), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(usercentre::normalizeSiteUrl(c.in), QString::fromUtf8(c.out))
            << c.in.value_or("<none>").toStdString();
}

TEST(InviteLinks, TheFirstUsableOfDomainSiteAndPanel)
{
    const auto none = std::optional<QString>();
    struct Case {
        const char* what;
        std::optional<QString> domain, panel, site;
        const char* link;
    };
    const Case cases[] = {
        { "the domain wins", QStringLiteral("invite.example//"), QStringLiteral("https://panel.example"),
          QStringLiteral("https://site.example"), "https://invite.example/#/register?code=AB12" },
        { "blank domain: the site", QStringLiteral("  "), QStringLiteral("https://panel.example"),
          QStringLiteral("site.example/"), "https://site.example/#/register?code=AB12" },
        { "no site: the panel", none, QStringLiteral("panel.example"), QStringLiteral(""),
          "https://panel.example/#/register?code=AB12" },
        { "no host is passed over", QStringLiteral("https://"), QStringLiteral("panel.example"), none,
          "https://panel.example/#/register?code=AB12" },
        { "nothing usable", none, none, QStringLiteral(" "), "AB12" },
    };
    // The order of preference is domain, site, panel, but the arguments are passed as domain,
    // panel, site. All three have the same type, so the compiler would not notice a swap; the
    // first two rows would.
    for (const Case& c : cases)
        EXPECT_EQ(usercentre::buildInviteUrl(QStringLiteral("AB12"), c.domain, c.panel, c.site),
                  QString::fromUtf8(c.link))
            << c.what;
}

TEST(InviteLinks, TheCodeIsOneEncodedParameter)
{
    const auto site = std::optional<QString>(QStringLiteral("https://site.example"));
    // Everything outside the unreserved characters is percent-encoded as UTF-8. Left bare, the "&"
    // and "#" in the first code would end the parameter after "A B".
    const std::pair<const char*, const char*> cases[] = {
        { "A B&x=1#top", "https://site.example/#/register?code=A%20B%26x%3D1%23top" },
        { "50%+/?", "https://site.example/#/register?code=50%25%2B%2F%3F" },
        { "邀请", "https://site.example/#/register?code=%E9%82%80%E8%AF%B7" },
        { "aZ09-._~", "https://site.example/#/register?code=aZ09-._~" },
    };
    for (const auto& [code, link] : cases) {
        const QString built = usercentre::buildInviteUrl(QString::fromUtf8(code), std::nullopt, std::nullopt, site);
        EXPECT_EQ(built, QString::fromUtf8(link)) << code;
        // The link's own reading gives the code back whole.
        EXPECT_EQ(QUrlQuery(built.section(u'?', 1)).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
                  QString::fromUtf8(code))
            << code;
    }
    // Without an address the code stays as it is.
    EXPECT_EQ(usercentre::buildInviteUrl(QStringLiteral("A B"), std::nullopt, std::nullopt, std::nullopt),
              QStringLiteral("A B"));
}

TEST(InviteLinks, TheSiteAddressIsKeptOnceFoundAndAskedAgainOtherwise)
{
    int asks = 0;
    Json answer = Json { { "data", { { "app_url", "" } } } };
    // While this is empty the fetch answers at once; once set, it holds the fetch until the test
    // completes it.
    std::shared_ptr<Completer<bool>> gate;
    auto changes = reactive::Source<quint64>::make(0);
    usercentre::PanelSiteUrl site(
        [&]() -> QCoro::Task<Json> {
            ++asks;
            // The fetch holds its own reference to the gate across the wait.
            auto held = gate;
            if (held)
                co_await held->future();
            co_return answer;
        },
        changes, std::chrono::milliseconds(100));
    EXPECT_EQ(await(site.lookup()), "");
    EXPECT_EQ(await(site.lookup()), "");
    // Only a found address is remembered. An empty one may mean that the panel has not been set up
    // yet, so it must not stick.
    EXPECT_EQ(asks, 2) << "an empty address is asked for again";
    answer = Json { { "data", { { "app_url", "site.example/" } } } };
    EXPECT_EQ(await(site.lookup()), "https://site.example");
    EXPECT_EQ(await(site.lookup()), "https://site.example");
    // The fourth lookup was answered from memory.
    EXPECT_EQ(asks, 3);
    // The number stands for the panel client; its change drops the remembered address.
    changes->set(1);
    EXPECT_FALSE(site.known()) << "a new panel client asks again";
    // Set only after the address has been forgotten, since a remembered one would be returned
    // without a fetch and the limit of 100 ms would not be tested.
    gate = Completer<bool>::create();
    EXPECT_EQ(await(site.lookup()), "") << "no answer within the limit";
    // The late answer still comes, as a real request's does, so that the
    // abandoned fetch ends.
    gate->complete(true);
    // A null reply, data that is no object and an address that is no text all read as no address
    // instead of throwing.
    for (const Json& odd : { Json(), Json { { "data", 5 } }, Json { { "data", { { "app_url", 7 } } } } })
        EXPECT_EQ(usercentre::siteUrlOfGuestConfig(odd), "");
}

// The default of 250 cents is what the paging test expects to see as an amount of 2.5.
boardsdk::CommissionDetailModel entry(int id, qint64 cents = 250)
{
    boardsdk::CommissionDetailModel e;
    e.id = id;
    e.tradeNo = QStringLiteral("T%1").arg(id);
    e.getAmount = cents;
    return e;
}

/// A panel double: codes, commission pages and a user, with counters and
/// gates that hold a call until the test lets it go.
struct FakePanel {
    boardsdk::InviteInfoModel info;
    int records = 23;
    qint64 commissionCents = 1000;
    // The two balances are live: a transfer moves cents between them, and later reads report the
    // new values.
    qint64 balanceCents = 500;
    bool infoFails = false;
    QSet<int> failingPages;
    bool transferAccepts = true;
    std::optional<QString> transferFailure;
    std::optional<QString> generateFailure;
    int infoReads = 0, pageReads = 0, userReads = 0, transfers = 0, withdrawals = 0, generated = 0;
    QList<qint64> transferred;
    QList<Json> withdrawBodies;
    // A null gate lets calls through. The counters go up before a gate is awaited, so a held call
    // is already counted.
    std::shared_ptr<Completer<bool>> infoGate, pageGate, transferGate;

    FakePanel()
    {
        boardsdk::InviteCodeModel code;
        code.code = QStringLiteral("OLD1");
        info.codes = { code };
        // In cents where it is money. The tests read entry 0 as the invited users, entry 1 as the
        // total commission and entry 4 as the available commission.
        info.stat = { 3, 1500, 200, 20, commissionCents };
    }

    // The closures capture this, so the panel has to stay in place and outlive every call that is
    // still waiting.
    usercentre::InviteDeps deps()
    {
        usercentre::InviteDeps d {
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .inviteInfo = [this](bool) -> QCoro::Task<boardsdk::InviteInfoModel> {
                // The closure may go with the notifier while the call waits:
                // after the wait only the frame's own copy of the panel is read.
                FakePanel* self = this;
                ++infoReads;
                // A copy for this frame, as a test may reset or replace infoGate while the call
                // waits.
                auto gate = infoGate;
                if (gate)
                    co_await gate->future();
                if (self->infoFails)
                    throw std::runtime_error("Connection refused");
                boardsdk::InviteInfoModel now = self->info;
                // The fifth entry is replaced by the live balance, whatever a test put there. A
                // shorter list stays short, which is how tests produce a panel that reports
                // nothing available.
                if (now.stat.size() >= 5)
                    now.stat[4] = self->commissionCents;
                co_return now;
            },
            .commissionPage = [this](int page, bool) -> QCoro::Task<QList<boardsdk::CommissionDetailModel>> {
                FakePanel* self = this;
                ++pageReads;
                auto gate = pageGate;
                if (gate)
                    co_await gate->future();
                if (self->failingPages.contains(page))
                    throw std::runtime_error("Connection reset");
                QList<boardsdk::CommissionDetailModel> out;
                // Pages count from 1 and hold ten. With 23 records page 3 runs from 20 to 22 and
                // gives ids 21 to 23; a page past the end is empty.
                for (int i = (page - 1) * 10; i < std::min(page * 10, self->records); ++i)
                    out.append(entry(i + 1));
                co_return out;
            },
            .userInfo = [this](bool) -> QCoro::Task<boardsdk::UserModel> {
                ++userReads;
                boardsdk::UserModel user;
                user.email = QStringLiteral("demo@kestivo.test");
                user.balance = balanceCents;
                user.commissionBalance = commissionCents;
                co_return user;
            },
            .generateCode = [this]() -> QCoro::Task<QString> {
                ++generated;
                if (generateFailure)
                    throw std::runtime_error(generateFailure->toStdString());
                boardsdk::InviteCodeModel code;
                code.code = QStringLiteral("NEW%1").arg(generated);
                // The new code joins the stored list, so the notifier sees it only when it reads
                // the invitation data again.
                info.codes.append(code);
                co_return code.code;
            },
            .transfer = [this](qint64 cents) -> QCoro::Task<bool> {
                FakePanel* self = this;
                ++transfers;
                transferred.append(cents);
                auto gate = transferGate;
                if (gate)
                    co_await gate->future();
                if (self->transferFailure)
                    throw std::runtime_error(self->transferFailure->toStdString());
                // A refusal is an answer of false and moves nothing; transferFailure plays the
                // other way to fail, an exception.
                if (self->transferAccepts) {
                    self->commissionCents -= cents;
                    self->balanceCents += cents;
                }
                co_return self->transferAccepts;
            },
            .withdraw = [this](QString method, Json parameters) -> QCoro::Task<bool> {
                ++withdrawals;
                // The method is merged into the body, so a test compares one object.
                parameters["method"] = method;
                withdrawBodies.append(parameters);
                co_return true;
            },
            .user = user,
            .session = session,
        };
        return d;
    }

    // Shared with the notifier, so a test can push a user or a session change at any time.
    std::shared_ptr<reactive::Source<std::optional<account::DomainUser>>> user
        = reactive::Source<std::optional<account::DomainUser>>::make(std::nullopt);
    std::shared_ptr<reactive::Source<account::UserAuthState>> session
        = reactive::Source<account::UserAuthState>::make(account::UserAuthState {});
};

// The panel is declared before the notifier: it is built first and destroyed last, as the
// notifier's closures point into it.
class InviteNotifierTest : public ::testing::Test {
protected:
    FakePanel panel;
    std::unique_ptr<InviteNotifier> notifier = std::make_unique<InviteNotifier>(panel.deps());
    const InviteState& state() const { return notifier->state(); }
};

TEST_F(InviteNotifierTest, FollowsTheSessionsUserAndResetsOnSignOut)
{
    EXPECT_EQ(state(), InviteState {});
    account::UserAuthState in;
    in.isAuthenticated = true;
    panel.session->set(in);
    EXPECT_EQ(state(), InviteState {}) << "a sign-in alone changes nothing";
    account::DomainUser user;
    user.email = QStringLiteral("a@b.c");
    user.commissionBalanceInCents = 12345;
    panel.user->set(user);
    // The user arrives through the source alone, without any request to the panel.
    EXPECT_EQ(state().formattedAvailableCommission(), "¥123.45");

    ASSERT_TRUE(await(notifier->refresh()));
    EXPECT_EQ(state().commissionHistory.size(), 10);
    account::UserAuthState out;
    // A default session is signed out. The user source still holds its user, so it is the session
    // that causes the reset.
    panel.session->set(out);
    EXPECT_EQ(state(), InviteState {}) << "no codes, no history, page 1, no user";
    // True is the starting value: with false, the next user's history could not be loaded.
    EXPECT_TRUE(state().hasMoreHistory);
}

TEST_F(InviteNotifierTest, ARefreshReplacesTheStateAndAFailureKeepsTheData)
{
    panel.info.stat = { 4, 2500, 0, 20 }; // four entries: nothing available
    ASSERT_TRUE(await(notifier->refresh()));
    EXPECT_EQ(state().inviteData->stats.invitedCount, 4);
    EXPECT_EQ(state().inviteData->stats.availableCommission, 0.0);
    EXPECT_EQ(state().inviteData->stats.totalCommission, 25.0);
    EXPECT_EQ(state().inviteData->codes.at(0).code, "OLD1");
    EXPECT_EQ(state().userInfo->balanceInCents, 500);
    EXPECT_EQ(state().currentHistoryPage, 1);
    EXPECT_TRUE(state().hasMoreHistory);
    // A refresh asks each of the three reads exactly once.
    EXPECT_EQ(panel.infoReads + panel.pageReads + panel.userReads, 3);

    // A copy, because state() returns a reference that would change along with the failed refresh.
    const InviteState shown = state();
    panel.infoFails = true;
    EXPECT_FALSE(await(notifier->refresh()));
    EXPECT_EQ(state().inviteData, shown.inviteData);
    EXPECT_EQ(state().commissionHistory, shown.commissionHistory);
    // Both loading flags must fall on the failure path too; a flag left standing would block every
    // later load or transfer.
    EXPECT_FALSE(state().isLoading);
    EXPECT_FALSE(state().isLoadingHistory);
    ASSERT_TRUE(state().errorMessage);
    EXPECT_FALSE(state().errorMessage->isEmpty());

    // Any later change without an error of its own clears it.
    panel.infoFails = false;
    await(notifier->loadCommissionHistory(false, 1));
    EXPECT_FALSE(state().errorMessage);
}

TEST_F(InviteNotifierTest, HistoryPagesOfTenThenTenThenThree)
{
    ASSERT_TRUE(await(notifier->refresh()));
    await(notifier->loadNextHistoryPage());
    EXPECT_EQ(state().commissionHistory.size(), 20);
    EXPECT_EQ(state().commissionHistory.at(0).id, 1) << "page 1 stays in front";
    EXPECT_EQ(state().currentHistoryPage, 2);
    // Page 2 came back full, so there may be more; the end is known only from a short page.
    EXPECT_TRUE(state().hasMoreHistory);

    // A failed page leaves everything, so Load More asks the same page again.
    panel.failingPages = { 3 };
    await(notifier->loadNextHistoryPage());
    EXPECT_EQ(state().commissionHistory.size(), 20);
    EXPECT_EQ(state().currentHistoryPage, 2);
    EXPECT_TRUE(state().hasMoreHistory);
    EXPECT_FALSE(state().errorMessage);
    panel.failingPages.clear();
    await(notifier->loadNextHistoryPage());
    EXPECT_EQ(state().commissionHistory.size(), 23);
    // Amounts arrive in cents and are shown in whole units: 250 becomes 2.5.
    EXPECT_EQ(state().commissionHistory.at(22).amount, 2.5);
    // Three entries are fewer than ten, so this was the last page.
    EXPECT_FALSE(state().hasMoreHistory);
    const int reads = panel.pageReads;
    await(notifier->loadNextHistoryPage());
    EXPECT_EQ(panel.pageReads, reads) << "nothing more to load";

    // A second press while a page loads sends nothing.
    panel.records = 9;
    // The gate holds the first load in the middle, with its loading flag set.
    panel.pageGate = Completer<bool>::create();
    auto first = notifier->refreshCommissionHistory();
    EXPECT_TRUE(state().isLoadingHistory);
    auto second = notifier->loadCommissionHistory(true, 2);
    // Awaited while the gate is still shut: a second request would wait at the same gate, so this
    // line returns only because none was sent.
    await(std::move(second));
    panel.pageGate->complete(true);
    await(std::move(first));
    EXPECT_EQ(panel.pageReads, reads + 1);
    // The nine new entries replace the old 23, since a refresh starts again from page 1.
    EXPECT_EQ(state().commissionHistory.size(), 9);
    EXPECT_FALSE(state().hasMoreHistory);
}

TEST_F(InviteNotifierTest, TransfersSendCentsAndAreRefusedWhileALoadRuns)
{
    ASSERT_TRUE(await(notifier->refresh()));
    // Half a cent goes up.
    EXPECT_TRUE(await(notifier->transferCommission(2.125)));
    EXPECT_EQ(panel.transferred, QList<qint64>({ 213 }));
    EXPECT_EQ(state().userInfo->balanceInCents, 713);
    EXPECT_DOUBLE_EQ(state().inviteData->stats.availableCommission, 7.87);
    EXPECT_FALSE(state().isLoading);

    // While a refresh runs a transfer is refused without a request or an error.
    panel.infoGate = Completer<bool>::create();
    // Held inside the read of the invitation data, so isLoading is set while the transfer is
    // tried.
    auto running = notifier->refresh();
    EXPECT_FALSE(await(notifier->transferCommission(1)));
    EXPECT_EQ(panel.transfers, 1);
    // A refusal because of a running load is silent; only a transfer that was really tried leaves
    // a message.
    EXPECT_FALSE(state().errorMessage);
    panel.infoGate->complete(true);
    panel.infoGate.reset();
    await(std::move(running));

    // The panel answers false without an exception, so the notifier has to supply the error text
    // itself.
    panel.transferAccepts = false;
    EXPECT_FALSE(await(notifier->transferCommission(1)));
    ASSERT_TRUE(state().errorMessage);
    EXPECT_EQ(*state().errorMessage, humanizeError(QStringLiteral("划转失败")));
    // Neither NaN nor 1e300 has a value in qint64, and converting such a double is undefined in
    // C++, so they must be refused before the conversion to cents.
    EXPECT_FALSE(await(notifier->transferCommission(std::nan(""))));
    EXPECT_FALSE(await(notifier->transferCommission(1e300)));
    EXPECT_EQ(panel.transfers, 2) << "amounts that do not fit go nowhere";
}

TEST_F(InviteNotifierTest, WithdrawalsNeedSomethingAvailable)
{
    // Nothing is loaded yet, and that counts as nothing available: the request is stopped locally
    // with a message.
    EXPECT_FALSE(await(notifier->withdrawCommission(QStringLiteral("a@pay"), QStringLiteral("支付宝"))));
    EXPECT_EQ(*state().errorMessage, humanizeError(QStringLiteral("可提现金额不足")));
    EXPECT_EQ(panel.withdrawals, 0);

    panel.info.stat = { 1, 2, 3 }; // short list: available 0
    ASSERT_TRUE(await(notifier->refresh()));
    EXPECT_FALSE(await(notifier->withdrawCommission(QStringLiteral("a@pay"), QStringLiteral("支付宝"))));
    EXPECT_EQ(panel.withdrawals, 0);

    // The 0 only makes the list five long. The panel double replaces it with its 1000 cents, so
    // 10.00 is available and the withdrawal may go out.
    panel.info.stat = { 1, 2, 3, 4, 0 };
    ASSERT_TRUE(await(notifier->refresh()));
    const int pages = panel.pageReads;
    EXPECT_TRUE(await(notifier->withdrawCommission(QStringLiteral("a@pay"), QStringLiteral("USDT"))));
    // The whole body is compared, so an extra or renamed field fails here.
    EXPECT_EQ(panel.withdrawBodies.at(0), (Json { { "account", "a@pay" }, { "method", "USDT" } }));
    EXPECT_EQ(panel.pageReads, pages + 1) << "the history is read again from page 1";
    EXPECT_FALSE(state().isLoading);
    EXPECT_FALSE(state().errorMessage);
}

TEST_F(InviteNotifierTest, ACodeIsMadeOnceAtATimeAndAFailureIsKept)
{
    // The gate is on the read of the invitation data, not on the creation. The code already exists
    // when the call waits, which shows that isGenerating covers the reload as well.
    panel.infoGate = Completer<bool>::create();
    auto first = notifier->generateInviteCode();
    EXPECT_TRUE(state().isGenerating);
    const InviteState during = state();
    EXPECT_FALSE(await(notifier->generateInviteCode()));
    // The second call leaves no trace in the state, not even an error.
    EXPECT_EQ(state(), during);
    panel.infoGate->complete(true);
    panel.infoGate.reset();
    const auto made = await(std::move(first));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->code, "NEW1");
    EXPECT_EQ(made->status, 0);
    // Also shows that the refused call made nothing: it would have added NEW2 behind this code
    // before the held read went on.
    EXPECT_EQ(state().inviteData->codes.last().code, "NEW1");
    EXPECT_FALSE(state().isGenerating);

    // Raised as an exception by the panel double; the notifier keeps its text for the user and
    // returns an empty result.
    panel.generateFailure = QStringLiteral("已达到创建数量上限");
    EXPECT_FALSE(await(notifier->generateInviteCode()));
    EXPECT_FALSE(state().isGenerating);
    EXPECT_EQ(*state().errorMessage, humanizeError(QStringLiteral("已达到创建数量上限")));
}

TEST_F(InviteNotifierTest, AResultAfterTheNotifierWentIsDropped)
{
    panel.infoGate = Completer<bool>::create();
    auto running = notifier->loadInviteData();
    // The read is still waiting when its owner goes. After this line state() must not be called,
    // as it reads through the pointer.
    notifier.reset();
    panel.infoGate->complete(true);
    // The panel still answers, but the task ends with OwnerGone, so a caller cannot mistake the
    // dropped result for a load that succeeded.
    EXPECT_THROW(await(std::move(running)), OwnerGone);
}

} // namespace
} // namespace kestivo::test
