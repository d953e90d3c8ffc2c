#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/usercentre/order_page_model.h"
#include "views/views_state_fixture.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

struct FakeOrders {
    std::shared_ptr<reactive::Source<AsyncValue<OrderList>>> node = reactive::Source<AsyncValue<OrderList>>::make();
    int invalidations = 0;

    void loading() { node->set(AsyncValue<OrderList> {}); }
    void value(const OrderList& list) { node->set(AsyncValue<OrderList> { false, list, nullptr }); }
    void fail(const char* text)
    {
        node->set(AsyncValue<OrderList> { false, std::nullopt, std::make_exception_ptr(std::runtime_error(text)) });
    }
};

boardsdk::OrderModel order(qint64 status, const char* tradeNo, const char* plan, const char* period, qint64 cents)
{
    boardsdk::OrderModel model;
    model.status = status;
    model.tradeNo = QString::fromLatin1(tradeNo);
    model.orderPlan = boardsdk::OrderPlanModel { 1, QString::fromUtf8(plan), std::nullopt, std::nullopt };
    model.period = QString::fromLatin1(period);
    model.totalAmount = cents;
    model.createdAt = DateTime::fromQDateTime(QDateTime(QDate(2024, 5, 1), QTime(9, 5), Qt::LocalTime));
    return model;
}

OrderList sampleOrders()
{
    return { order(0, "2024050109050012345678", "Pro 专业版 with a name long enough to be cut", "month_price", 1999),
             order(3, "2024040100000000000001", "Basic", "year_price", 12000),
             order(2, "2024030100000000000002", "", "deposit", 5000), order(7, "", "Reset", "reset_price", 0) };
}

class OrderPage : public ViewsStateFixture {
protected:
    void TearDown() override
    {
        root.reset();
        ViewsStateFixture::TearDown();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        Theme::instance()->setDark(false);
    }
    void look(bool dark, const QString& language)
    {
        Localization::instance().applyLanguageSetting(language);
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
    OrderPageDeps deps()
    {
        OrderPageDeps deps;
        deps.node = orders.node;
        deps.future = []() -> QCoro::Task<OrderList> { co_return OrderList {}; };
        deps.invalidate = [this] { ++orders.invalidations; };
        deps.confirmCancel = [this]() -> QCoro::Task<std::optional<bool>> { co_return confirmation; };
        deps.ensureReady = []() -> QCoro::Task<> { co_return; };
        deps.cancel = [this](QString tradeNo) -> QCoro::Task<bool> {
            cancelled << tradeNo;
            if (cancelThrows)
                throw std::runtime_error("Connection refused");
            co_return cancelAnswer;
        };
        deps.toast = [this](QString text, ToastKind kind) { toasts << std::make_pair(text, kind); };
        return deps;
    }

    FakeOrders orders;
    std::optional<bool> confirmation;
    bool cancelAnswer = true;
    bool cancelThrows = false;
    QStringList cancelled;
    QList<std::pair<QString, ToastKind>> toasts;
};

TEST_F(OrderPage, CancelAsksThenTellsThePanelsAnswerAndReloads)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    struct Case {
        const char* name;
        std::optional<bool> confirmation;
        bool answer;
        bool throws;
        const char* toast; // null: none, and no request
        ToastKind kind;
    };
    const Case cases[] = {
        { "dismissed", std::nullopt, true, false, nullptr, ToastKind::info },
        { "declined", false, true, false, nullptr, ToastKind::info },
        { "cancelled", true, true, false, "Order cancelled", ToastKind::success },
        // The panel kept the order: an error, not the success toast.
        { "refused", true, false, false, "Operation failed", ToastKind::error },
        { "failed", true, true, true, "Operation failed: ", ToastKind::error },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orders.value(sampleOrders());
        OrderPageModel model(deps());
        orders.invalidations = 0;
        cancelled.clear();
        toasts.clear();
        confirmation = c.confirmation;
        cancelAnswer = c.answer;
        cancelThrows = c.throws;
        await(model.cancelSteps(QStringLiteral("2024050109050012345678")));
        if (!c.toast) {
            EXPECT_TRUE(cancelled.isEmpty());
            EXPECT_TRUE(toasts.isEmpty());
            EXPECT_EQ(orders.invalidations, 0);
            continue;
        }
        EXPECT_EQ(cancelled, QStringList({ "2024050109050012345678" }));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts[0].first.startsWith(QString::fromUtf8(c.toast))) << toasts[0].first.toStdString();
        if (!c.throws) {
            EXPECT_EQ(toasts[0].first, QString::fromUtf8(c.toast));
        }
        EXPECT_EQ(toasts[0].second, c.kind);
        EXPECT_EQ(orders.invalidations, 1);
    }
}

TEST_F(OrderPage, FacesFollowTheListAndAFailedReloadKeepsIt)
{
    look(false, QStringLiteral("en"));
    orders.loading();
    OrderPageModel model(deps());
    EXPECT_EQ(model.face(), QStringLiteral("loading"));
    orders.fail("Connection refused");
    EXPECT_EQ(model.face(), QStringLiteral("failed"));
    ASSERT_NE(model.loadFailed(), nullptr);
    orders.value(sampleOrders());
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    const QVariantMap first = model.orders()[0].toMap();
    EXPECT_EQ(first.value("status"), QStringLiteral("Pending Payment"));
    EXPECT_EQ(first.value("amount"), QStringLiteral("¥ 19.99"));
    EXPECT_EQ(first.value("time"), QStringLiteral("2024-05-01 09:05"));
    EXPECT_TRUE(first.value("actionable").toBool());
    EXPECT_EQ(model.orders()[2].toMap().value("title"), QStringLiteral("Top up"));
    EXPECT_FALSE(model.orders()[3].toMap().value("actionable").toBool());

    model.refresh();
    EXPECT_EQ(orders.invalidations, 1);
    orders.loading();
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    orders.fail("down");
    EXPECT_EQ(model.face(), QStringLiteral("list"));
    EXPECT_TRUE(model.stale());
    orders.value({});
    EXPECT_EQ(model.face(), QStringLiteral("empty"));
    EXPECT_FALSE(model.stale());
}

TEST_F(OrderPage, GrabsListEmptyFailedAndStaleInBothThemesAndLanguages)
{
    for (const QString& language : { QStringLiteral("en"), QStringLiteral("zh_CN") }) {
        for (bool dark : { false, true }) {
            const QString suffix = (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + language;
            SCOPED_TRACE(suffix.toStdString());
            look(dark, language);
            const std::pair<const char*, std::function<void()>> faces[] = {
                { "list", [this] { orders.value(sampleOrders()); } },
                { "empty", [this] { orders.value({}); } },
                { "failed", [this] { orders.fail("Connection refused"); } },
                { "stale",
                  [this] {
                      orders.value(sampleOrders());
                      orders.fail("Connection refused");
                  } },
            };
            for (const auto& [face, set] : faces) {
                orders.loading();
                OrderPageModel model(deps());
                const auto viewFirst = qScopeGuard([this] { root.reset(); });
                expose(QStringLiteral("pageModel"), &model);
                ASSERT_TRUE(load("OrderPage { model: pageModel }", QSize(390, 640)));
                set();
                settle(400);
                if (QLatin1String(face) == QLatin1String("list") || QLatin1String(face) == QLatin1String("stale")) {
                    EXPECT_NE(find("orders-cancel"), nullptr);
                }
                grab(QStringLiteral("orders_") + QLatin1String(face) + suffix);
            }
        }
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

} // namespace
} // namespace kestivo::test
