// The account's read providers against the stand-in panel.

#include "account/providers/account_data_providers.h"
#include "account/providers/knowledge_base.h"
#include "boardsdk/board_exceptions.h"
#include "panel_session_fixture.h"
#include "support/async_test.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

class AccountDataProvidersTest : public test::PanelSessionFixture {
protected:
    void SetUp() override
    {
        PanelSessionFixture::SetUp();
        configurePanel();
        ASSERT_TRUE(await(await(BoardSdkProvider::instance().read())->loginWithCredentials(kEmail, kPassword)));
    }
    HolderContainer holders;
};

} // namespace

TEST_F(AccountDataProvidersTest, ReadersShareOneRequestAndAReleasedProviderAsksAgain)
{
    const QString plans = QStringLiteral("/user/plan/fetch");
    auto first = holders.use(getPlanProvider, qint64(1));
    auto second = holders.use(getPlanProvider, qint64(1));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, holders.use(getPlanProvider, qint64(2)));
    auto a = first->future();
    auto b = second->future();
    const auto plan = await(std::move(a));
    await(std::move(b));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(hits(plans), 1);
    EXPECT_EQ(holders.liveMembers(getPlanProvider), 1);

    // Read again while held: the result stays.
    await(first->future());
    EXPECT_EQ(hits(plans), 1);
    // Released (the page closed) and opened again: a new request.
    first.reset();
    second.reset();
    await(holders.use(getPlanProvider, qint64(1))->future());
    EXPECT_EQ(hits(plans), 2);

    auto orders = holders.use(getOrdersProvider);
    await(orders->future());
    orders.reset();
    await(holders.use(getOrdersProvider)->future());
    EXPECT_EQ(hits(QStringLiteral("/user/order/fetch")), 2);
}

TEST_F(AccountDataProvidersTest, AFailureStaysUntilInvalidated)
{
    const QString info = QStringLiteral("/user/info");
    stubPath(info, 400, Json { { "message", "boom" } });
    auto user = holders.use(getUserInfoProvider);
    EXPECT_THROW(await(user->future()), boardsdk::ApiException);
    EXPECT_THROW(await(user->future()), boardsdk::ApiException);
    EXPECT_EQ(hits(info), 1);
    clearStub(info);
    user->invalidate();
    EXPECT_EQ(await(user->future()).email, kEmail);
    EXPECT_EQ(hits(info), 2);
}

TEST_F(AccountDataProvidersTest, AWatchedProviderAsksAgainThroughANewPanelClient)
{
    auto notices = holders.use(getNoticesProvider);
    await(notices->future());
    const int pages = hits(QStringLiteral("/user/notice/fetch"));
    int changes = 0;
    auto watch = reactive::watch(notices->node(), [&](const auto&, const auto& next) {
        if (!next.isLoading)
            ++changes;
    });
    BoardSdkProvider::instance().invalidate();
    ASSERT_TRUE(test::waitUntil([&] { return changes > 0; }));
    EXPECT_EQ(hits(QStringLiteral("/user/notice/fetch")), 2 * pages);
}

TEST_F(AccountDataProvidersTest, KnowledgeFallsBackToChineseAndStaysCachedUntilTheAccountChanges)
{
    const QString route = QStringLiteral("/user/knowledge/fetch");
    KnowledgeBase& base = holders.get(knowledgeBaseProvider);

    const Json english = await(base.articles(QStringLiteral("en"))->future());
    EXPECT_FALSE(KnowledgeBase::isEmptyReply(english));
    EXPECT_EQ(hits(route), 1);

    // Japanese has no articles: the Chinese ones come instead.
    const Json japanese = await(base.articles(QStringLiteral("ja"))->future());
    EXPECT_EQ(hits(route), 3);
    EXPECT_EQ(lastQuery(route), QStringLiteral("language=zh-CN"));
    EXPECT_EQ(japanese.at("data").begin()->at(0).at("language"), "zh-CN");

    // Chinese in any letter case never asks twice.
    await(base.articles(QStringLiteral("ZH-cn"))->future());
    EXPECT_EQ(hits(route), 4);

    // Nothing changed: cached, also for nobody listening.
    await(base.articles(QStringLiteral("en"))->future());
    EXPECT_EQ(await(base.article(3)->future()).at("data").at("id"), 3);
    EXPECT_EQ(hits(route), 5);

    // A new subscription expiry date makes the next read load again.
    DomainSubscription subscription;
    subscription.planId = 1;
    subscription.expiredAt = DateTime::fromMicrosecondsSinceEpoch(1'800'000'000'000'000LL, true);
    holders.get(subscriptionInfoProvider).setState(subscription);
    await(base.articles(QStringLiteral("en"))->future());
    EXPECT_EQ(hits(route), 6);
    // The same facts again change nothing.
    holders.get(subscriptionInfoProvider).setState(subscription);
    await(base.articles(QStringLiteral("en"))->future());
    EXPECT_EQ(hits(route), 6);
}

TEST(KnowledgeBaseReplies, Emptiness)
{
    const std::pair<const char*, bool> rows[] = {
        { "[]", true },
        { "{}", true },
        { R"({"data":null})", true },
        { R"({"data":[]})", true },
        { R"({"data":{"data":[]}})", true },
        { R"({"data":{"x":1}})", false },
        { R"({"data":"text"})", false },
        { R"({"data":[1]})", false },
        { R"({"data":{"data":[1]}})", false },
    };
    for (const auto& [text, empty] : rows)
        EXPECT_EQ(KnowledgeBase::isEmptyReply(Json::parse(text)), empty) << text;
}
