// Normalising both panel kinds' answers, the guards against web pages in
// front of the panel, error texts and the host mask of log lines.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/servers_fingerprint.h"
#include "common/json_reader.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;

namespace {

// Checks the steps that turn a raw panel reply into one common answer map, and the guards that
// keep web pages and plain text from passing as panel data. A body goes through normalizeResponse,
// then castResponseToMap, then checkBusinessError, and the last two throw ApiException with a text
// meant for the user. The other tests cover error texts for failed requests, the recognition of
// HTML, the masking of hosts and the fingerprint of a node list. Each works on literal values
// without a panel.
TEST(NormalizeResponse, BothKindsEndInOneAnswerMap)
{
    struct Case {
        Json input;
        Json expected;
    };
    // An answer with "status" gets a "success" flag and a null "total", and loses its "error". One
    // that already has "success" passes unchanged. With neither, the presence of "data" decides:
    // {"data": 5} is a success, a lone message is a refusal.
    const std::vector<Case> cases {
        { { { "status", "success" }, { "message", "ok" }, { "data", { 1, 2 } } },
          { { "success", true },
            { "status", "success" },
            { "message", "ok" },
            { "data", { 1, 2 } },
            { "total", nullptr } } },
        { { { "success", false }, { "message", "no" } }, { { "success", false }, { "message", "no" } } },
        // XBoard may refuse with status 200 and "fail".
        { { { "status", "fail" }, { "message", "no" }, { "data", nullptr }, { "error", nullptr } },
          { { "success", false },
            { "status", "fail" },
            { "message", "no" },
            { "data", nullptr },
            { "total", nullptr } } },
        { { { "data", 5 } }, { { "data", 5 }, { "success", true } } },
        { { { "message", "only" } }, { { "success", false }, { "message", "only" } } },
        // Text that is not JSON is no panel answer: it stays text for the map
        // cast to refuse, never successful data.
        { "plain text", "plain text" },
        { Json::array({ 1 }), { { "success", true }, { "data", { 1 } } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeResponse(c.input), c.expected) << c.input.dump();
}

TEST(ParseResponseData, NestingIsBoundedOutsideStringsOnly)
{
    // One level over the limit comes back as the same text, without an exception; exactly at the
    // limit it is still parsed.
    const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
    EXPECT_EQ(parseResponseData(Json(deep)), Json(deep)) << "too deep: stays text";
    const std::string limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parseResponseData(Json(limit)).is_array());
    // Brackets and escaped quotes inside strings are text, not nesting.
    const std::string quoted = R"({"a": "\"[[[[)" + std::string(1000, '[') + R"(", "b": [1]})";
    EXPECT_EQ(parseResponseData(Json(quoted)).at("b"), Json::array({ 1 }));
}

TEST(NormalizeResponse, BusinessErrorsAndNonJsonBodies)
{
    // The message has to be compared, which EXPECT_THROW cannot do. FAIL() catches the case where
    // nothing is thrown.
    try {
        checkBusinessError(normalizeResponse({ { "message", "封禁" } }));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("封禁"));
    }
    try {
        // Of the 250 characters 200 are quoted, followed by an ellipsis.
        castResponseToMap(Json(std::string(250, 'x')));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("服务器返回了非 JSON 内容：") + QString(200, u'x') + QStringLiteral("…"));
    }
    try {
        // normalizeResponse leaves the page as text, so castResponseToMap throws and
        // checkBusinessError is never reached.
        checkBusinessError(castResponseToMap(normalizeResponse(Json("<html><body>Just a moment…</body></html>"))));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("服务器返回了非 JSON 内容：<html>")))
            << e.message().toStdString();
    }
    EXPECT_THROW(castResponseToMap(Json(3)), ApiException);
    EXPECT_EQ(castResponseToMap(Json(" {\"a\":1}")), Json({ { "a", 1 } }));
}

TEST(ErrorAnswerMessage, FirstUsableMemberOrAStatusText)
{
    // The empty message is skipped, and the "error" object is used as compact JSON text.
    EXPECT_EQ(errorAnswerMessage(422, { { "message", "" }, { "error", { { "email", "bad" } } } }),
              QStringLiteral("{\"email\":\"bad\"}"));
    EXPECT_EQ(errorAnswerMessage(400, { { "data", "text data" } }), QStringLiteral("text data"));
    EXPECT_EQ(errorAnswerMessage(418, Json::object()), QStringLiteral("请求失败 (状态码: 418)"));
    // A page is not shown to the user; the text for the status takes its place. Short plain text
    // is shown as it is, and an empty body falls back to the status code.
    EXPECT_EQ(errorAnswerMessage(503, Json("<html><body>x</body></html>")),
              QStringLiteral("服务器繁忙或暂时不可用,请稍后重试;若持续出现,请联系客服"));
    EXPECT_EQ(errorAnswerMessage(400, Json("short reason")), QStringLiteral("short reason"));
    EXPECT_EQ(errorAnswerMessage(400, Json("")), QStringLiteral("请求失败 (状态码: 400)"));
}

TEST(HtmlGuards, PagesAndPanelAnswers)
{
    PanelResponse wrapped;
    wrapped.body = { { "success", true }, { "data", "<!doctype html><html></html>" } };
    EXPECT_TRUE(isHtmlPage(wrapped));
    // Inside a panel's answer a fragment is ordinary content, such as a notice, even under an HTML
    // content type. As the whole body, below, the same kind of fragment counts as a page because
    // of that header.
    wrapped.body["data"] = "<div>x</div>";
    wrapped.headers.insert("content-type", "text/html");
    EXPECT_FALSE(isHtmlPage(wrapped));
    PanelResponse raw;
    raw.body = "<div>blocked</div>";
    raw.headers.insert("content-type", "text/html; charset=utf-8");
    EXPECT_TRUE(isHtmlPage(raw));
    EXPECT_FALSE(isPanelAnswer(raw));
    // JSON with a message counts as a panel answer although the header still says HTML. The
    // message must be text: a number does not qualify.
    raw.body = "{\"message\":\"m\"}";
    EXPECT_TRUE(isPanelAnswer(raw));
    EXPECT_TRUE(isPanelBusinessJson(raw.body));
    EXPECT_FALSE(isPanelBusinessJson(Json("{\"message\":1}")));
    EXPECT_TRUE(looksLikeHtml("  <!-- c --> text"));
    EXPECT_FALSE(looksLikeHtml("<div>"));
}

TEST(MaskHost, AddressesAndNames)
{
    EXPECT_EQ(maskHost("10.0.0.1"), "[ip]");
    EXPECT_EQ(maskHost("[::1]"), "[ip]");
    // A full URL is not a host name and is hidden completely, like an address. A name keeps its
    // first letter and its last label.
    EXPECT_EQ(maskHost("https://a.b"), "[ip]");
    EXPECT_EQ(maskHost("alpha.beta.gamma"), "a***.gamma");
    EXPECT_EQ(maskHost("panel"), "p***");
    EXPECT_EQ(maskHost(""), "");
}

TEST(ServersFingerprint, NodeListOnly)
{
    // The two bodies differ in "success", in "extra" and in a null "version", none of which may
    // change the fingerprint.
    const auto a = serversFingerprintFromBody(
        R"({"success":true,"data":[{"id":1,"type":"vmess","name":"A","rate":"1","tags":[],"extra":1}]})");
    const auto b = serversFingerprintFromBody(
        R"({"data":[{"id":1,"type":"vmess","name":"A","rate":"1","tags":[],"extra":2,"version":null}]})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->startsWith("nodes2:1-"));
    // The order of the nodes counts, so the same two ids swapped give another fingerprint.
    const auto ab = serversFingerprintFromBody(R"({"data":[{"id":1},{"id":2}]})");
    const auto ba = serversFingerprintFromBody(R"({"data":[{"id":2},{"id":1}]})");
    EXPECT_NE(ab, ba);
    // A node without an id or a "data" that is no list gives no fingerprint, while an empty list
    // still gets one, with count 0.
    EXPECT_FALSE(serversFingerprintFromBody(R"({"data":[{"name":"no id"}]})"));
    EXPECT_FALSE(serversFingerprintFromBody(R"({"data":{}})"));
    // The FNV-1a offset basis read as a signed number is negative.
    EXPECT_EQ(serversFingerprintFromBody(R"({"data":[]})"), QStringLiteral("nodes2:0--340d631b7bdddcdb"));
}

} // namespace
