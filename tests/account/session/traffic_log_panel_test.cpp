// The traffic log read from the stand-in panel through the real panel client.

#include "account/services/board_sdk_provider.h"
#include "panel_session_fixture.h"
#include "support/async_test.h"
#include "views/home/subscription_page_model.h"
#include "views/home/traffic_log.h"

using namespace kestivo;
using kestivo::test::await;

namespace {

class TrafficLogPanelTest : public test::PanelSessionFixture, public ::testing::WithParamInterface<const char*> { };

} // namespace

TEST_P(TrafficLogPanelTest, TheFlatListOfEitherKindGivesEveryRecordNewestFirst)
{
    const bool xboard = QLatin1String(GetParam()) == QLatin1String("xboard");
    configurePanel(QString::fromLatin1(GetParam()));
    ASSERT_TRUE(await(await(account::BoardSdkProvider::instance().read())->loginWithCredentials(kEmail, kPassword)));
    const Json reply = await(SubscriptionPageModel::fetchFromPanel());
    // Both kinds send one flat list; XBoard inside its success envelope.
    ASSERT_TRUE(reply.value("data", Json()).is_array()) << reply.dump();
    EXPECT_EQ(reply.value("status", Json()), xboard ? Json("success") : Json());
    const QList<TrafficLogEntry> logs = parseTrafficLog(reply);
    ASSERT_EQ(logs.size(), 5);
    for (qsizetype i = 1; i < logs.size(); ++i)
        EXPECT_GT(logs[i - 1].recordAt, logs[i].recordAt);
    EXPECT_EQ(logs[0].d, 5368709120LL);
    EXPECT_EQ(logs[2].u, 1048576); // sent as text
    EXPECT_DOUBLE_EQ(logs[2].serverRate, 1.5);
    EXPECT_DOUBLE_EQ(logs[1].serverRate, 1.0); // sent without a rate
    EXPECT_EQ(hits(QStringLiteral("/user/stat/getTrafficLog")), 1);
}

INSTANTIATE_TEST_SUITE_P(PanelKinds, TrafficLogPanelTest, ::testing::Values("v2board", "xboard"));
