// The invitation page and its dialogs over a real invitation notifier fed by
// a panel double: first load, failure, refresh toasts, codes and links, the
// commission pages, the transfer and withdrawal checks, and grabs of every
// state in both themes and languages.

#include "common/async/completer.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/usercentre/invite_link_dialog_model.h"
#include "views/usercentre/invite_page_model.h"
#include "views/usercentre/transfer_dialog_model.h"
#include "views/usercentre/withdraw_dialog_model.h"
#include "views/views_state_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using usercentre::InviteNotifier;

// Records the toasts of the models under test. The two lists grow together, so the same index
// gives a toast's text and its kind. The sink captures this object's address, so the recorder must
// stay in place for as long as a model can still toast.
struct Toasts {
    QStringList texts;
    QList<ToastKind> kinds;
    std::function<void(QString, ToastKind)> sink()
    {
        return [this](QString text, ToastKind kind) {
            texts.append(text);
            kinds.append(kind);
        };
    }
};

/// The panel behind the notifier: codes, 23 commission records, balances.
struct Panel {
    int codes = 2;
    int records = 23;
    /// Records a page holds: the ten asked for, unless the panel ignores it.
    int pageLength = 10;
    qint64 availableCents = 1000;
    qint64 pendingCents = 1;
    bool fails = false;
    // Makes single commission pages fail while the other requests still succeed. Pages are
    // numbered from 1.
    QSet<int> failingPages;
    bool refuseWithdrawal = false;
    std::optional<QString> generateFailure;
    int pageReads = 0;
    int transfers = 0;
    int withdrawals = 0;
    // While set, holds the answer of inviteInfo, so that the loading state can be observed.
    // Commission pages and user data do not wait for it.
    std::shared_ptr<Completer<bool>> gate;
    /// Holds a transfer or withdrawal until released.
    std::shared_ptr<Completer<bool>> actionGate;

    // Every callback captures this panel and reads its fields when it is called. A test can
    // therefore change a field after the notifier is built and see the effect on the next request.
    // The panel must outlive the notifiers made from it and must not move.
    usercentre::InviteDeps deps()
    {
        usercentre::InviteDeps d {
            .ensureReady = []() -> QCoro::Task<> { co_return; },
            .inviteInfo = [this](bool) -> QCoro::Task<boardsdk::InviteInfoModel> {
                // The local copy keeps the completer alive across the suspension, so a test may
                // reset or replace the gate right after completing it. A new gate affects later
                // calls, not one already waiting.
                auto held = gate;
                if (held)
                    co_await held->future();
                // Read after the gate opens, so the outcome can still be chosen while the request
                // is held.
                if (fails)
                    throw std::runtime_error("Connection refused");
                boardsdk::InviteInfoModel info;
                // Codes count up from KST2024, the first dated 2024-03-05 09:07. The remainder by
                // 300 keeps the dates within one span even when a test asks for 20,000 codes.
                for (int i = 0; i < codes; ++i) {
                    boardsdk::InviteCodeModel code;
                    code.code = QStringLiteral("KST%1").arg(2024 + i);
                    code.createdAt
                        = DateTime::fromQDateTime(QDateTime(QDate(2024, 3, 5).addDays(i % 300), QTime(9, 7)));
                    info.codes.append(code);
                }
                // Filled by position: invited users, total commission in cents, pending cents,
                // rate in percent, available cents. Reordering the values would still compile, as
                // they are all plain numbers.
                info.stat = { 3, 123456, pendingCents, 20, availableCents };
                co_return info;
            },
            .commissionPage = [this](int page, bool) -> QCoro::Task<QList<boardsdk::CommissionDetailModel>> {
                // Counted before the failure check, so reads that fail are included.
                ++pageReads;
                if (fails || failingPages.contains(page))
                    throw std::runtime_error("Connection reset");
                QList<boardsdk::CommissionDetailModel> out;
                // With 23 records and ten to a page, page 3 covers indexes 20 to 22, and a page
                // beyond the end comes back empty rather than failing.
                for (int i = (page - 1) * pageLength; i < std::min(page * pageLength, records); ++i) {
                    boardsdk::CommissionDetailModel e;
                    e.id = i + 1;
                    e.tradeNo = QStringLiteral("2025010912345678%1").arg(i);
                    // The first amount, 123450 cents, is large enough to tell the full form from a
                    // shortened one. The others are a few cents, so index 1 gives 11 cents, shown
                    // as ¥0.11.
                    e.getAmount = i == 0 ? 123450 : 10 + i;
                    // Indexes 0 to 3 give the statuses 0 to 3 and index 4 gives 7, which has no
                    // label of its own. The first page thus holds each known status and an unknown
                    // one.
                    e.commissionStatus = i % 5 == 4 ? 7 : i % 4;
                    e.createdAt = DateTime::fromQDateTime(QDateTime(QDate(2025, 1, 9), QTime(12, 0)));
                    out.append(e);
                }
                co_return out;
            },
            .userInfo = [this](bool) -> QCoro::Task<boardsdk::UserModel> {
                if (fails)
                    throw std::runtime_error("Connection refused");
                boardsdk::UserModel user;
                user.email = QStringLiteral("demo@kestivo.test");
                user.balance = 2500;
                // The same field feeds the invitation statistics and the user's commission
                // balance, so the two agree after a transfer once both are read again.
                user.commissionBalance = availableCents;
                co_return user;
            },
            .generateCode = [this]() -> QCoro::Task<QString> {
                // A refused creation leaves the number of codes as it was.
                if (generateFailure)
                    throw std::runtime_error(generateFailure->toStdString());
                // The count goes up first, so the code returned is the one inviteInfo will list
                // last: from two codes it becomes three, and the answer is KST2026.
                ++codes;
                co_return QStringLiteral("KST%1").arg(2024 + codes - 1);
            },
            .transfer = [this](qint64 cents) -> QCoro::Task<bool> {
                // Counts requests as they arrive, before the gate, so a held transfer is already
                // included.
                ++transfers;
                auto held = actionGate;
                if (held)
                    co_await held->future();
                // The amount leaves the balance once the gate is released. A withdrawal, by
                // contrast, never lowers the balance in this double.
                availableCents -= cents;
                co_return true;
            },
            .withdraw = [this](QString, Json) -> QCoro::Task<bool> {
                ++withdrawals;
                auto held = actionGate;
                if (held)
                    co_await held->future();
                // The request has been counted by now, so a refused withdrawal still shows up in
                // the number of requests.
                if (refuseWithdrawal)
                    throw std::runtime_error("当前系统要求的提现门槛佣金需为50");
                co_return true;
            },
            .user = nullptr,
            .session = nullptr,
        };
        return d;
    }
};

// Runs the page and dialog models against a real notifier whose requests end in the panel double.
// What the models send outward, such as toasts, link dialogs and close requests, is recorded in
// members for the tests to check.
class InvitePage : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        look("en", false);
    }
    void TearDown() override
    {
        // The view goes first, so that no item is left to react while the skin, theme and language
        // change. Those are process-wide, so whatever a test chose would otherwise carry over into
        // the next one.
        root.reset();
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        ViewsStateFixture::TearDown();
    }
    // The theme is refreshed last, when both the skin override and the darkness are in place. The
    // skin is pinned to one id so that the grabs do not depend on the platform's own choice.
    void look(const char* language, bool dark)
    {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    // Takes the notifier held at this moment. A test that replaces the notifier has to call this
    // again, since a model built earlier keeps the old one. The site address and the invite domain
    // are read from the fixture at each call, so they can change later.
    InvitePageDeps pageDeps()
    {
        return InvitePageDeps {
            .invite = invite,
            .siteUrl = [this]() -> QCoro::Task<QString> {
                auto held = siteGate;
                if (held)
                    co_await held->future();
                co_return QString(siteUrl);
            },
            .inviteDomain = [this] { return inviteDomain; },
            .panelUrl = [] { return std::optional<QString>(QStringLiteral("https://panel.example")); },
            .copy = [](QString text) { QGuiApplication::clipboard()->setText(text); },
            .toast = toasts.sink(),
            .showLink = [this](QString link) { shownLinks.append(link); },
            .openTransfer = [] {},
            .openWithdraw = [] {},
            // The failure view's check finds nothing wrong; no support is offered.
            .diagnose = []() -> QCoro::Task<NetDiagnosis> { co_return NetDiagnosis {}; },
            .hasCustomerService = [] { return false; },
            .openSupport = [] {},
        };
    }
    // The dialogs get the manual clock, so the pause after a success lasts until a test advances
    // it.
    InviteDialogDeps dialogDeps()
    {
        return InviteDialogDeps {
            .invite = invite,
            .toast = toasts.sink(),
            .close =
                [this](QObject*) {
                    ++closes;
                    return true;
                },
            .scheduler = &clock,
            .userConfig = [this]() -> QCoro::Task<Json> {
                // An unset configuration stands for a failed read, not for an empty answer.
                if (!userConfig)
                    throw std::runtime_error("Connection refused");
                co_return *userConfig;
            },
        };
    }
    // A missing item also gives false, so a negative check does not tell a hidden item from one
    // that was never created.
    bool shown(const char* name) { return find(name) && find(name)->isVisible(); }
    QString textOf(const char* name) { return find(name) ? find(name)->property("text").toString() : QString(); }

    Panel panel;
    // Built from the panel's callbacks, so the panel must be declared above it: members are
    // constructed in declaration order and destroyed in reverse.
    std::shared_ptr<InviteNotifier> invite = std::make_shared<InviteNotifier>(panel.deps());
    Toasts toasts;
    QString siteUrl = QStringLiteral("https://site.example");
    std::optional<QString> inviteDomain;
    std::shared_ptr<Completer<bool>> siteGate;
    QStringList shownLinks;
    ManualScheduler clock;
    int closes = 0;
    std::optional<Json> userConfig = Json { { "data", { { "withdraw_methods", Json::array({ "支付宝", "USDT" }) } } } };
};

TEST_F(InvitePage, TheFirstLoadShowsProgressThenTheBalancesStatisticsAndCodes)
{
    // The gate has to be in place before the model exists, because the model starts its first load
    // by itself.
    panel.gate = Completer<bool>::create();
    InvitePageModel model(pageDeps());
    EXPECT_EQ(model.phase(), "loading");
    ASSERT_TRUE(waitUntil([&] { return model.refreshing(); }));
    panel.gate->complete(true);
    panel.gate.reset();
    // Content can appear while a refresh is still running, so both conditions are awaited before
    // the figures are read.
    ASSERT_TRUE(waitUntil([&] { return model.phase() == "content" && !model.refreshing(); }));
    EXPECT_EQ(model.walletBalance(), "¥25.00");
    EXPECT_EQ(model.commissionBalance(), "¥10.00");
    EXPECT_EQ(model.invitees(), "3");
    EXPECT_EQ(model.rate(), "20%");
    // The total of 123456 cents is ¥1234.56 and is shortened here, unlike the amounts in the
    // commission records.
    EXPECT_EQ(model.totalCommission(), "¥1.2k");
    EXPECT_EQ(model.pendingCommission(), "¥0.01");
    // A single pending cent is enough for the highlight.
    EXPECT_TRUE(model.pendingHighlighted());
    const QVariantMap first = model.codes().at(0).toMap();
    EXPECT_EQ(first.value("code").toString(), "KST2024");
    EXPECT_EQ(first.value("created").toString(), "2024-03-05 09:07");
    EXPECT_EQ(first.value("link").toString(), "https://site.example/#/register?code=KST2024");
    EXPECT_TRUE(toasts.texts.isEmpty());

    // Copy puts the link on the clipboard; the link dialog gets the same link.
    model.copyLink(1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://site.example/#/register?code=KST2025");
    EXPECT_EQ(toasts.texts.last(), "Copied to clipboard");
    model.showLink(0);
    EXPECT_EQ(shownLinks, QStringList({ "https://site.example/#/register?code=KST2024" }));

    // A created code arrives at the end of the list.
    await(model.doCreateCode());
    // The count is right as soon as the task ends, so the list has to be brought up to date within
    // the creation, not at some later refresh.
    EXPECT_EQ(model.codeCount(), 3);
    EXPECT_EQ(model.codes().last().toMap().value("code").toString(), "KST2026");
    panel.generateFailure = QStringLiteral("已达到创建数量上限");
    await(model.doCreateCode());
    EXPECT_EQ(toasts.kinds.last(), ToastKind::error);
    // The busy flag must fall after a failure too, or no further code could be created from the
    // page.
    EXPECT_FALSE(model.generating());
}

TEST_F(InvitePage, LinkButtonsWaitForTheSiteAddressUnlessAnInviteDomainIsSet)
{
    siteGate = Completer<bool>::create();
    siteUrl.clear();
    InvitePageModel model(pageDeps());
    ASSERT_TRUE(waitUntil([&] { return model.phase() == "content"; }));
    EXPECT_FALSE(model.linksEnabled());
    // While the address is unknown, a copy is dropped without a toast, so that no incomplete link
    // reaches the clipboard.
    model.copyLink(0);
    EXPECT_TRUE(toasts.texts.isEmpty());
    siteGate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return model.linksEnabled(); }));
    // An empty site address falls back to the panel address.
    EXPECT_EQ(model.codes().at(0).toMap().value("link").toString(), "https://panel.example/#/register?code=KST2024");

    inviteDomain = QStringLiteral("invite.example/");
    siteGate = Completer<bool>::create();
    InvitePageModel second(pageDeps());
    // Checked without waiting, although the site address is held again: a configured domain makes
    // the links usable at once. The codes are there as well, because this model shares the
    // notifier that the first one loaded.
    EXPECT_TRUE(second.linksEnabled());
    EXPECT_EQ(second.codes().at(0).toMap().value("link").toString(), "https://invite.example/#/register?code=KST2024");
    // Releases any site read the second model started, so that it is not left suspended when the
    // test ends.
    siteGate->complete(true);
}

TEST_F(InvitePage, AFailedRefreshKeepsTheDataAndToastsOnlyWhenAsked)
{
    panel.fails = true;
    InvitePageModel model(pageDeps());
    ASSERT_TRUE(waitUntil([&] { return model.phase() == "failed"; }));
    EXPECT_TRUE(model.failure());
    EXPECT_TRUE(toasts.texts.isEmpty()) << "a failed first load shows the failure view, no toast";

    panel.fails = false;
    // The argument tells whether the user asked for the refresh. It matters for a failure alone: a
    // refresh that succeeds stays silent either way.
    await(model.doRefresh(true));
    EXPECT_EQ(model.phase(), "content");
    EXPECT_FALSE(model.failure());
    EXPECT_TRUE(toasts.texts.isEmpty());

    panel.fails = true;
    await(model.doRefresh(false));
    EXPECT_TRUE(toasts.texts.isEmpty()) << "not asked by the user";
    // With data on the page a failure no longer leads to the failure view. The user gets an info
    // toast rather than an error one, and the two codes stay listed.
    await(model.doRefresh(true));
    EXPECT_EQ(toasts.texts, QStringList({ "Refresh failed, showing previous data" }));
    EXPECT_EQ(toasts.kinds.last(), ToastKind::info);
    EXPECT_EQ(model.phase(), "content");
    EXPECT_EQ(model.codeCount(), 2);
}

TEST_F(InvitePage, CommissionRecordsArriveByTenAndAFailedPageCanBeAskedAgain)
{
    InvitePageModel model(pageDeps());
    ASSERT_TRUE(waitUntil([&] { return model.phase() == "content"; }));
    auto* list = qobject_cast<InviteCommissionList*>(model.history());
    ASSERT_TRUE(list);
    // The first load brings the first page of records too, ten of the 23.
    EXPECT_EQ(list->rowCount(), 10);
    EXPECT_EQ(model.historyFooter(), "button");
    // Records show two decimals and no shortened form.
    EXPECT_EQ(list->index(0).data(InviteCommissionList::AmountRole).toString(), "¥1234.50");
    EXPECT_EQ(list->index(1).data(InviteCommissionList::AmountRole).toString(), "¥0.11");
    EXPECT_EQ(list->index(0).data(InviteCommissionList::DateRole).toString(), "2025-01-09");

    panel.failingPages = { 2 };
    await(invite->loadNextHistoryPage());
    // A failed page must neither add rows nor move the page counter on. The next call asks for
    // page 2 again, which is why 20 rows follow below and no records are skipped.
    EXPECT_EQ(list->rowCount(), 10);
    EXPECT_EQ(model.historyFooter(), "button");
    panel.failingPages.clear();
    await(invite->loadNextHistoryPage());
    EXPECT_EQ(list->rowCount(), 20);
    await(invite->loadNextHistoryPage());
    // The third page brings three records, fewer than ten, which ends the history and removes the
    // button.
    EXPECT_EQ(list->rowCount(), 23);
    EXPECT_EQ(model.historyFooter(), "none");
}

TEST_F(InvitePage, LongListsAreBoundedAndShownAStepAtATime)
{
    // 20,000 codes, and 20,000 records in one page from a panel that ignores
    // the page size: the bound is kept, and the page shows a step at a time.
    panel.codes = 20000;
    panel.records = 20000;
    panel.pageLength = 20000;
    InvitePageModel model(pageDeps());
    ASSERT_TRUE(waitUntil([&] { return model.phase() == "content" && !model.refreshing(); }));
    // Two limits apply in turn. The notifier cuts the 20,000 codes to its own bound, which is what
    // codeCount reports, and the model then hands out just the first step of them.
    EXPECT_EQ(model.codeCount(), usercentre::InviteState::kMaxListedCodes);
    EXPECT_EQ(model.codes().size(), InvitePageModel::kShownStep);
    EXPECT_TRUE(model.moreCodes());
    auto* list = qobject_cast<InviteCommissionList*>(model.history());
    ASSERT_TRUE(list);
    EXPECT_EQ(invite->state().commissionHistory.size(), usercentre::InviteState::kMaxListedCommissions);
    EXPECT_FALSE(invite->state().hasMoreHistory) << "the bound is reached: no further page is asked for";
    EXPECT_EQ(list->rowCount(), InvitePageModel::kShownStep);
    // The button depends on more than the panel having further pages. Here no page is left to ask
    // for, but records already held are not shown yet.
    EXPECT_EQ(model.historyFooter(), "button");

    {
        // Drops the view at the end of this block, also when an ASSERT returns early. The view is
        // bound to the model and has to go before it, and the steps after the block then run on
        // the model alone.
        const auto viewFirst = qScopeGuard([this] { root.reset(); });
        expose(QStringLiteral("pageModel"), &model);
        ASSERT_TRUE(load("InvitePage { model: pageModel }", QSize(390, 800)));
        ASSERT_TRUE(waitUntil([&] { return shown("invite-content"); }));
        settle(100);
        ASSERT_TRUE(waitUntil([&] { return shown("invite-codes-more"); }));
        // Items are numbered from 0, so the first step of 50 ends at 49, and after one press the
        // list ends at 99.
        EXPECT_TRUE(find("invite-code-49"));
        EXPECT_FALSE(find("invite-code-50"));
        // Below the fold: pressed as assistive technology would.
        QMetaObject::invokeMethod(find("invite-codes-more"), "clicked");
        ASSERT_TRUE(waitUntil([&] { return find("invite-code-99") != nullptr; }));
        EXPECT_FALSE(find("invite-code-100"));
    }

    // "Load More" shows what was read before it asks the panel again.
    const int reads = panel.pageReads;
    // Each press has to reveal rows or change the footer, as nothing else ends this loop. The
    // unchanged read count afterwards shows that all these rows came from memory.
    while (model.historyFooter() == "button")
        model.loadMore();
    EXPECT_EQ(list->rowCount(), usercentre::InviteState::kMaxListedCommissions);
    EXPECT_EQ(panel.pageReads, reads);
    EXPECT_EQ(model.historyFooter(), "none");
    while (model.moreCodes())
        model.showMoreCodes();
    EXPECT_EQ(model.codes().size(), usercentre::InviteState::kMaxListedCodes);

    // Paged as asked, the history stops at the bound too.
    panel.pageLength = 10;
    panel.records = 5000;
    // Starts the history over, now with ten records to a page and 5,000 on offer, so that the
    // bound is reached by many small pages instead of one huge one.
    await(invite->refreshCommissionHistory());
    while (invite->state().hasMoreHistory)
        await(invite->loadNextHistoryPage());
    EXPECT_EQ(invite->state().commissionHistory.size(), usercentre::InviteState::kMaxListedCommissions);
    // The last page read is the one that fills the bound. The division matches it as long as the
    // bound is a multiple of ten.
    EXPECT_EQ(invite->state().currentHistoryPage, usercentre::InviteState::kMaxListedCommissions / 10);
}

// This test runs without the fixture, so it has to choose the language itself before comparing
// labels.
TEST(InviteLabels, CommissionStatusesAndWithdrawalMethods)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    struct Case {
        int status;
        const char* label;
        const char* color;
    };
    // Values on either side of the known range, 7 and -1, share the grey "Unknown", so a new panel
    // status shows up as text instead of failing.
    const Case cases[] = { { 0, "Pending", "#ff9800" }, { 1, "Issuing", "#2196f3" }, { 2, "Valid", "#4caf50" },
                           { 3, "Invalid", "#f44336" }, { 7, "Unknown", "#9e9e9e" }, { -1, "Unknown", "#9e9e9e" } };
    for (const Case& c : cases) {
        EXPECT_EQ(commissionStatusLabel(c.status), c.label) << c.status;
        EXPECT_EQ(commissionStatusColor(c.status), c.color) << c.status;
    }
    // One method name has a translated label, while a name without one is shown as the panel sent
    // it.
    EXPECT_EQ(withdrawMethodLabel(QStringLiteral("支付宝")), "Alipay");
    EXPECT_EQ(withdrawMethodLabel(QStringLiteral("USDT")), "USDT");

    struct Methods {
        const char* what;
        Json answer;
        QStringList methods;
    };
    // A missing, empty, blank or malformed list gives no methods rather than an error. In the
    // mixed list the blank entry is dropped, the number 7 becomes the text "7" and the order is
    // kept.
    const Methods lists[] = {
        { "missing", Json { { "data", Json::object() } }, {} },
        { "empty", Json { { "data", { { "withdraw_methods", Json::array() } } } }, {} },
        { "only blanks", Json { { "data", { { "withdraw_methods", Json::array({ "", "" }) } } } }, {} },
        { "not a list", Json { { "data", { { "withdraw_methods", "支付宝" } } } }, {} },
        { "mixed",
          Json { { "data", { { "withdraw_methods", Json::array({ "USDT", "", 7, "Bank" }) } } } },
          { "USDT", "7", "Bank" } },
    };
    for (const Methods& m : lists)
        EXPECT_EQ(withdrawMethodsOf(m.answer), m.methods) << m.what;
    Json many = Json::array();
    for (int i = 0; i < 100; ++i)
        many.push_back("m" + std::to_string(i));
    // A list of a hundred names must be cut to the dialog's limit. Should that limit rise above a
    // hundred, the loop has to add more names.
    EXPECT_EQ(withdrawMethodsOf(Json { { "data", { { "withdraw_methods", many } } } }).size(),
              WithdrawDialogModel::kMaxWithdrawMethods);
}

TEST_F(InvitePage, TransferAmountsAreCheckedBeforeAnyRequest)
{
    // The upper limit comes from the notifier's state, so the ¥10.00 has to be loaded before the
    // amounts are tried.
    await(invite->refresh());
    struct Case {
        const char* typed;
        const char* toast;
    };
    // Amounts are read as decimal numbers, exponents included, and judged in cents. "1.001e1" is
    // 10.01, or 1001 cents against the 1000 available. "0.0049" is 0.49 cents and rounds to 0, and
    // "1e999" is beyond the range of a double. The length is checked on the text as typed, before
    // any of it is used as a number.
    const Case refused[] = {
        { "", "Please enter transfer amount" },
        { "   ", "Please enter transfer amount" },
        { "abc", "Please enter valid transfer amount" },
        { "0", "Please enter valid transfer amount" },
        { "-1", "Please enter valid transfer amount" },
        // Under half a cent: the panel would be asked for 0 cents.
        { "0.001", "Please enter valid transfer amount" },
        { "0.0049", "Please enter valid transfer amount" },
        { "1e999", "Please enter valid transfer amount" },
        { "10.01", "Transfer amount cannot exceed ¥10.00" },
        { "1.001e1", "Transfer amount cannot exceed ¥10.00" },
        // Cut to 32 characters this would read 5 and be sent.
        { "5.0000000000000000000000000000000009", "Too long: at most 32 characters" },
    };
    for (const Case& c : refused) {
        TransferDialogModel dialog(dialogDeps());
        dialog.setAmount(QString::fromLatin1(c.typed));
        await(dialog.doConfirm());
        EXPECT_EQ(toasts.texts.last(), QString::fromUtf8(c.toast)) << c.typed;
        EXPECT_EQ(toasts.kinds.last(), ToastKind::error);
        EXPECT_EQ(dialog.phase(), "input");
        EXPECT_EQ(dialog.amount(), QString::fromLatin1(c.typed)) << "the typed text stays";
    }
    EXPECT_EQ(panel.transfers, 0);

    // The whole available amount is taken; the dialog closes 1.5 s later.
    TransferDialogModel dialog(dialogDeps());
    // This is 1000 cents, exactly what is available, so the limit itself is allowed.
    dialog.setAmount(QStringLiteral("1e1"));
    // Started without awaiting it, because the submission includes the pause before closing, and
    // that pause ends only when the manual clock is advanced.
    dialog.confirm();
    ASSERT_TRUE(waitUntil([&] { return dialog.phase() == "succeeded"; }));
    EXPECT_EQ(panel.transfers, 1);
    EXPECT_EQ(closes, 0);
    // One millisecond short of the pause nothing may close. The close itself may need a turn of
    // the event loop, so the next step is followed by a wait instead of a direct check.
    clock.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(closes, 0);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(toasts.texts.last(), "Transfer success! Transferred ¥10.00 to wallet");
    EXPECT_EQ(invite->state().formattedAvailableCommission(), "¥0.00");

    // Without invite data every positive amount is too much.
    invite = std::make_shared<InviteNotifier>(panel.deps());
    TransferDialogModel empty(dialogDeps());
    empty.setAmount(QStringLiteral("0.01"));
    await(empty.doConfirm());
    EXPECT_EQ(toasts.texts.last(), "Transfer amount cannot exceed ¥0.00");
}

TEST_F(InvitePage, WithdrawalsOfferThePanelsMethodsAndARefusalKeepsTheText)
{
    await(invite->refresh());
    WithdrawDialogModel dialog(dialogDeps());
    // The dialog falls back to three default methods, so a list of two proves that the panel's
    // answer has arrived.
    ASSERT_TRUE(waitUntil([&] { return dialog.methodLabels().size() == 2; }));
    EXPECT_EQ(dialog.methodLabels(), QStringList({ "Alipay", "USDT" }));
    EXPECT_FALSE(dialog.insufficient());

    // The method is checked before the account, and an account of spaces counts as empty. Neither
    // attempt may reach the panel.
    await(dialog.doSubmit());
    EXPECT_EQ(toasts.texts.last(), "Select withdraw method");
    dialog.setMethodIndex(0);
    dialog.setAccount(QStringLiteral("   "));
    await(dialog.doSubmit());
    EXPECT_EQ(toasts.texts.last(), "Enter your withdrawal account");
    EXPECT_EQ(panel.withdrawals, 0);

    panel.refuseWithdrawal = true;
    dialog.setAccount(QStringLiteral(" pay@example.com "));
    await(dialog.doSubmit());
    EXPECT_EQ(panel.withdrawals, 1);
    EXPECT_EQ(dialog.phase(), "input");
    // The typed text is kept with its outer spaces, so after a refusal the user finds the form
    // just as it was left.
    EXPECT_EQ(dialog.account(), " pay@example.com ");
    EXPECT_EQ(dialog.methodIndex(), 0);
    EXPECT_TRUE(toasts.texts.last().startsWith("Submit failed: ")) << toasts.texts.last().toStdString();

    panel.refuseWithdrawal = false;
    // The same dialog is sent again without being filled in anew, which makes this the second
    // request the panel counts.
    dialog.submit();
    ASSERT_TRUE(waitUntil([&] { return dialog.phase() == "succeeded"; }));
    clock.advance(std::chrono::milliseconds(1500));
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(toasts.texts.last(), "Withdrawal request submitted, pending review");

    // A failed configuration read leaves the default three; a new list drops
    // a choice it does not hold.
    userConfig.reset();
    WithdrawDialogModel fallback(dialogDeps());
    // The failed read leaves the list at its defaults, so there is no change to wait for, just
    // some time for the read to finish.
    settle(50);
    EXPECT_EQ(fallback.methodLabels(), QStringList({ "Alipay", "USDT", "Paypal" }));
    fallback.setMethodIndex(2);
    userConfig = Json { { "data", { { "withdraw_methods", Json::array({ "USDT" }) } } } };
    await(fallback.loadMethods());
    EXPECT_EQ(fallback.methodLabels(), QStringList({ "USDT" }));
    // Index 2 would point past the new list of one entry, so the choice goes back to -1, which
    // means none.
    EXPECT_EQ(fallback.methodIndex(), -1);

    // Nothing available: the warning, and no request.
    panel.availableCents = 0;
    // The dialog learns the balance from the notifier, so the panel's new value has no effect
    // until a refresh.
    await(invite->refresh());
    WithdrawDialogModel nothing(dialogDeps());
    EXPECT_TRUE(nothing.insufficient());
    // Method and account are both filled in, which leaves the empty balance as the one reason to
    // stop.
    nothing.setMethodIndex(0);
    nothing.setAccount(QStringLiteral("a"));
    await(nothing.doSubmit());
    // Still the refused and the accepted request of the first dialog, and none from this one.
    EXPECT_EQ(panel.withdrawals, 2);
}

// The page and the dialogs as drawn, in both themes and languages.
TEST_F(InvitePage, GrabsOfThePageAndItsDialogs)
{
    struct Look {
        const char* language;
        bool dark;
        const char* suffix;
    };
    const Look looks[] = { { "en", false, "en_light" },
                           { "en", true, "en_dark" },
                           { "zh_CN", false, "zh_light" },
                           { "zh_CN", true, "zh_dark" } };
    // Every look passes through the same states. A block that changes the panel puts the values
    // back before the next look starts, so the grabs of different looks show the same data.
    for (const Look& l : looks) {
        look(l.language, l.dark);
        const QString suffix = QString::fromLatin1(l.suffix);
        {
            // Loading.
            panel.gate = Completer<bool>::create();
            // A new notifier has no data yet. The one from the previous look would already hold
            // content, and the loading state would not appear.
            invite = std::make_shared<InviteNotifier>(panel.deps());
            InvitePageModel model(pageDeps());
            expose(QStringLiteral("pageModel"), &model);
            // Declared after the model and so destroyed before it, which takes the view down while
            // the model it is bound to still exists.
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(load("InvitePage { model: pageModel }", QSize(390, 800)));
            settle(150);
            EXPECT_TRUE(shown("invite-loading"));
            grab(QStringLiteral("invite_loading_") + suffix);
            panel.gate->complete(true);
            panel.gate.reset();
            ASSERT_TRUE(waitUntil([&] { return shown("invite-content") && !model.refreshing(); })) << l.suffix;
            settle(800);
            // The header is put together from the localized text, since the language changes with
            // the look. The 2 is the panel's number of codes.
            EXPECT_EQ(textOf("invite-codes-header"), Localization::instance().t("inviteCodesList") + " (2)");
            EXPECT_TRUE(shown("invite-code-0"));
            grab(QStringLiteral("invite_codes_") + suffix);
            tap(find("invite-tab-1"));
            ASSERT_TRUE(waitUntil([&] { return shown("invite-record-0"); }));
            // Ten of the 23 records are loaded, so the button to load more has to be there.
            EXPECT_TRUE(shown("invite-load-more"));
            settle(150);
            grab(QStringLiteral("invite_records_") + suffix);
        }
        {
            // Empty: no codes, no records.
            panel.codes = 0;
            panel.records = 0;
            invite = std::make_shared<InviteNotifier>(panel.deps());
            InvitePageModel model(pageDeps());
            expose(QStringLiteral("pageModel"), &model);
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(load("InvitePage { model: pageModel }", QSize(390, 800)));
            ASSERT_TRUE(waitUntil([&] { return shown("invite-codes-empty") && !model.refreshing(); }));
            settle(800);
            grab(QStringLiteral("invite_empty_codes_") + suffix);
            model.setTab(1);
            ASSERT_TRUE(waitUntil([&] { return shown("invite-records-empty"); }));
            EXPECT_FALSE(shown("invite-records-footer"));
            settle(150);
            grab(QStringLiteral("invite_empty_records_") + suffix);
            panel.codes = 2;
            panel.records = 23;
        }
        {
            // A failed first load.
            panel.fails = true;
            // The failure view belongs to a notifier without data. With the earlier one the old
            // content would stay on the page.
            invite = std::make_shared<InviteNotifier>(panel.deps());
            InvitePageModel model(pageDeps());
            expose(QStringLiteral("pageModel"), &model);
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(load("InvitePage { model: pageModel }", QSize(390, 800)));
            ASSERT_TRUE(waitUntil([&] { return shown("invite-failed") && !model.refreshing(); }));
            settle(300);
            grab(QStringLiteral("invite_failed_") + suffix);
            panel.fails = false;
        }
        invite = std::make_shared<InviteNotifier>(panel.deps());
        // The dialogs take their limit from this state. Without the refresh the ¥5 typed below
        // would be refused and the submitting state never reached.
        await(invite->refresh());
        {
            // Each dialog typed in, submitting, and succeeded (the clock
            // stands still, so it stays open).
            TransferDialogModel transfer(dialogDeps());
            WithdrawDialogModel withdraw(dialogDeps());
            // Gives the withdrawal methods time to arrive before one is chosen, because a list
            // that comes in later can drop the choice.
            settle(20);
            transfer.setAmount(QStringLiteral("5"));
            withdraw.setMethodIndex(0);
            withdraw.setAccount(QStringLiteral("pay@example.com"));
            expose(QStringLiteral("transferModel"), &transfer);
            expose(QStringLiteral("withdrawModel"), &withdraw);
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(load("Rectangle { color: Theme.withAlpha(\"black\", 0.4); TransferDialog { anchors.fill: "
                             "parent; model: transferModel } }",
                             QSize(390, 560)));
            settle(350);
            grab(QStringLiteral("invite_transfer_input_") + suffix);
            // Holds the transfer so that the submitting state lasts long enough to be drawn. The
            // withdrawal below needs a gate of its own, as this one is completed by then.
            panel.actionGate = Completer<bool>::create();
            transfer.confirm();
            ASSERT_TRUE(waitUntil([&] { return transfer.phase() == "submitting"; }));
            settle(350);
            grab(QStringLiteral("invite_transfer_submitting_") + suffix);
            panel.actionGate->complete(true);
            ASSERT_TRUE(waitUntil([&] { return transfer.phase() == "succeeded"; }));
            settle(350);
            grab(QStringLiteral("invite_transfer_succeeded_") + suffix);
            // Takes the first dialog's view down before the second is loaded, while both models
            // live on to the end of the block.
            root.reset();
            ASSERT_TRUE(load("Rectangle { color: Theme.withAlpha(\"black\", 0.4); WithdrawDialog { id: dialog; "
                             "anchors.fill: parent; model: withdrawModel } }",
                             QSize(390, 720)));
            settle(350);
            grab(QStringLiteral("invite_withdraw_input_") + suffix);
            tap(find("withdraw-method"));
            settle(150);
            grab(QStringLiteral("invite_withdraw_methods_") + suffix);
            panel.actionGate = Completer<bool>::create();
            withdraw.submit();
            ASSERT_TRUE(waitUntil([&] { return withdraw.phase() == "submitting"; }));
            settle(350);
            grab(QStringLiteral("invite_withdraw_submitting_") + suffix);
            panel.actionGate->complete(true);
            ASSERT_TRUE(waitUntil([&] { return withdraw.phase() == "succeeded"; }));
            settle(350);
            grab(QStringLiteral("invite_withdraw_succeeded_") + suffix);
            // The success pauses end, as they do on the system clock, so that
            // both submissions finish before their dialogs go.
            clock.advance(std::chrono::milliseconds(1500));
            panel.actionGate.reset();
            // The transfer took 500 cents, so the balance is set back for the looks that follow.
            panel.availableCents = 1000;
        }
        {
            // Nothing to withdraw.
            panel.availableCents = 0;
            await(invite->refresh());
            WithdrawDialogModel withdraw(dialogDeps());
            expose(QStringLiteral("withdrawModel"), &withdraw);
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(load("Rectangle { color: Theme.withAlpha(\"black\", 0.4); WithdrawDialog { anchors.fill: "
                             "parent; model: withdrawModel } }",
                             QSize(390, 720)));
            EXPECT_TRUE(shown("withdraw-insufficient"));
            // The button is disabled in the view as well, in addition to the model's own refusal
            // to send a request.
            EXPECT_FALSE(find("withdraw-submit")->isEnabled());
            settle(350);
            grab(QStringLiteral("invite_withdraw_insufficient_") + suffix);
            panel.availableCents = 1000;
        }
        {
            // This dialog just shows a given link, so it needs neither the notifier nor the panel,
            // and callbacks that do nothing are enough.
            InviteLinkDialogModel link(
                QStringLiteral("https://site.example/#/register?code=KST2024"),
                { .copy = [](QString) {}, .toast = [](QString, ToastKind) {}, .close = [](QObject*) { return true; } });
            expose(QStringLiteral("linkModel"), &link);
            const auto viewFirst = qScopeGuard([this] { root.reset(); });
            ASSERT_TRUE(load("Rectangle { color: Theme.withAlpha(\"black\", 0.4); InviteLinkDialog { anchors.fill: "
                             "parent; model: linkModel } }",
                             QSize(390, 400)));
            settle(200);
            grab(QStringLiteral("invite_link_") + suffix);
        }
    }
}

} // namespace
} // namespace kestivo::test
