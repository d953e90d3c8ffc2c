// Panel answers through the transport against the reader's bounds: more
// values than any panel sends are refused with a clear message, and a wide
// answer arrives whole, in order, with repeated keys read as before.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/http_service.h"
#include "common/json_reader.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

const QString kRoute = QStringLiteral("/guest/comm/config");

/// {"data":[0,0,...]} with `count` zeros: count + 2 values.
std::string zerosAnswer(size_t count)
{
    std::string text = R"({"data":[)";
    text.reserve(2 * count + 16);
    for (size_t i = 0; i < count; ++i)
        text += i ? ",0" : "0";
    return text + "]}";
}

} // namespace

TEST(PanelAnswerBounds, MoreValuesThanAnyPanelSendsAreRefused)
{
    test::SimPanel panel;
    auto service = test::makeService(panel.url());
    const std::string tooMany = zerosAnswer(kMaxJsonValues - 1);
    panel.stub(kRoute, Json(tooMany));
    try {
        await(service->getRequest(kRoute));
        FAIL() << "a million values taken as an answer";
    } catch (const BoardException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("面板的答复值过多,已拒收"));
    }
    // The same as an error answer, where the message would be looked for.
    panel.stub(kRoute, Json(tooMany), 500);
    EXPECT_THROW(await(service->getRequest(kRoute)), BoardException);

    panel.stub(kRoute, Json(zerosAnswer(kMaxJsonValues - 2)));
    const Json answer = await(service->getRequest(kRoute));
    EXPECT_EQ(answer.at("data").size(), kMaxJsonValues - 2) << "at the bound it is an answer";
}

TEST(PanelAnswerBounds, WideAnswerArrivesInOrderWithRepeatedKeysAsBefore)
{
    test::SimPanel panel;
    auto service = test::makeService(panel.url());
    std::string members;
    for (int i = 0; i < 20000; ++i)
        members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    panel.stub(kRoute, Json(R"({"data":{)" + members + R"(,"k7":"again"},"total":1})"));
    const Json answer = await(service->getRequest(kRoute));
    const Json& data = answer.at("data");
    ASSERT_EQ(data.size(), 20000u);
    const auto seventh = std::next(data.begin(), 7);
    EXPECT_EQ(seventh.key(), "k7");
    EXPECT_EQ(seventh.value(), "again");
    EXPECT_EQ(std::prev(data.end()).key(), "k19999");
    // The answer map gets its "success" after the panel's own members.
    EXPECT_EQ(answer.begin().key(), "data");
    EXPECT_EQ(std::prev(answer.end()).key(), "success");
    EXPECT_EQ(answer.at("success"), true);
}
