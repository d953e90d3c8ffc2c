// Tickets against the stand-in panel of either kind.

#include "boardsdk/ticket_api.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class TicketApiTest : public test::SignedInPanelTest {
protected:
    TicketApi& api() { return sdk.ticket(); }
    // The wordings hold Chinese text as UTF-8 bytes, hence fromUtf8.
    QString prefix(const char* x, const char* v2) const { return QString::fromUtf8(xboard() ? x : v2); }
    // A complete ticket in which extra replaces or adds single members: ticket({ { "id", 1.5 } })
    // changes the id and keeps the other seven.
    static Json ticket(Json extra = Json::object())
    {
        Json out { { "id", 1 },        { "level", 1 },      { "reply_status", 0 }, { "status", 0 },
                   { "subject", "S" }, { "created_at", 5 }, { "updated_at", 6 },   { "user_id", 9 } };
        out.update(extra);
        return out;
    }
    // The names come in the order the panel received them. The tests compare that order, so they
    // depend on Json keeping members as inserted.
    QStringList bodyKeys(const char* route) const
    {
        QStringList keys;
        const Json body = panel->lastRequest(route)["body"];
        for (auto it = body.begin(); it != body.end(); ++it)
            keys << QString::fromStdString(it.key());
        return keys;
    }
};

TEST_P(TicketApiTest, ListDetailOpenReplyClose)
{
    // The panel starts with two tickets: the first has been answered by the staff, the second is
    // closed. The reply further down relies on the first one's state.
    const auto tickets = await(api().getTickets());
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets.at(0).subject, "Slow nodes in the evening");
    EXPECT_EQ(tickets.at(0).replyStatus, 1);
    EXPECT_EQ(tickets.at(1).status, 1);
    // Only XBoard panels put a message into the entries of the list.
    EXPECT_EQ(tickets.at(0).message.has_value(), xboard());

    // V2Board panels send the conversation under "message", XBoard ones under "messages".
    const TicketDetailModel detail = await(api().getTicket(tickets.at(0).id));
    ASSERT_EQ(detail.messages.size(), 2);
    EXPECT_TRUE(detail.messages.at(0).isMe);
    EXPECT_FALSE(detail.messages.at(1).isMe);
    EXPECT_EQ(detail.messages.at(1).ticketId, detail.id);

    // The two kinds send the same three fields in a different order, which the next check pins
    // down.
    EXPECT_TRUE(await(api().createTicket("Refund", "Please refund order 6.", 2)));
    EXPECT_EQ(bodyKeys("/user/ticket/save"),
              xboard() ? QStringList({ "subject", "message", "level" })
                       : QStringList({ "subject", "level", "message" }));
    // The ticket just created is still open, so another is refused. The panel's words arrive
    // without any prefix.
    EXPECT_EQ(failureOf(api().createTicket("Again", "x", 1)), "存在未关闭的工单");
    // The new ticket comes first in the list, which is how its id is found.
    const qint64 opened = await(api().getTickets()).at(0).id;
    // A second message before the staff answered is refused.
    EXPECT_EQ(failureOf(api().replyTicket(opened, "more")), "请等待技术支持回复");
    const qint64 answered = tickets.at(0).id;
    EXPECT_TRUE(await(api().replyTicket(answered, "![shot](https://img.test/1.png)")));
    // The two messages from before plus the reply just sent.
    EXPECT_EQ(await(api().getTicket(answered)).messages.size(), 3);

    EXPECT_TRUE(await(api().closeTicket(opened)));
    // XBoard panels get the id as text, V2Board ones as a number: ticket 3 goes out as "3" or 3.
    const Json sentId = panel->lastRequest("/user/ticket/close")["body"]["id"];
    EXPECT_EQ(sentId, xboard() ? Json(std::to_string(opened)) : Json(opened));
    EXPECT_EQ(await(api().getTicket(opened)).status, 1);
    // A closed ticket can still be read, but a reply to it is refused with different words from
    // those for a ticket that awaits its answer.
    EXPECT_EQ(failureOf(api().replyTicket(opened, "more")), "工单已关闭，无法回复");
}

TEST_P(TicketApiTest, UnusableListsAndDetails)
{
    // Null under "data" means no tickets, while an object there is an error.
    panel->stub("/user/ticket/fetch", Json { { "data", Json() } });
    EXPECT_TRUE(await(api().getTickets()).isEmpty());
    panel->stub("/user/ticket/fetch", Json { { "data", Json::object() } });
    EXPECT_TRUE(
        failureOf(api().getTickets()).startsWith(prefix("获取工单列表时发生错误: ", "V2Board 获取工单列表失败: ")));
    // One unusable entry fails the whole list, even beside a valid one, so no ticket goes missing
    // unnoticed.
    Json noUser = ticket();
    noUser.erase("user_id");
    panel->stub("/user/ticket/fetch", Json { { "data", Json::array({ ticket(), noUser }) } });
    EXPECT_TRUE(failureOf(api().getTickets()).contains("TicketModel.userId is required"));
    // An id that is no whole number names no ticket: truncated it would open another.
    panel->stub("/user/ticket/fetch", Json { { "data", Json::array({ ticket({ { "id", 1.5 } }) }) } });
    EXPECT_TRUE(failureOf(api().getTickets()).contains("expected a whole number"));
    // 2.0 has no fraction and so is accepted as the id 2.
    panel->stub("/user/ticket/fetch", Json { { "data", Json::array({ ticket({ { "id", 2.0 } }) }) } });
    EXPECT_EQ(await(api().getTickets()).at(0).id, 2);

    const QString detailPrefix = prefix("获取工单详情时发生错误: ", "V2Board 获取工单详情失败: ");
    // A conversation that is not a list reads as an empty one, and the ticket itself stays usable.
    panel->stub("/user/ticket/fetch?id=1", Json { { "data", ticket({ { "message", "not a list" } }) } });
    EXPECT_TRUE(await(api().getTicket(1)).messages.isEmpty());
    panel->stub("/user/ticket/fetch?id=1",
                Json { { "data",
                         ticket({ { "message",
                                    Json::array({ Json { { "id", 1 },
                                                         { "ticket_id", 1 },
                                                         { "is_me", 1 },
                                                         { "message", "m" },
                                                         { "created_at", 1 },
                                                         { "updated_at", 1 } } }) } }) } });
    EXPECT_TRUE(failureOf(api().getTicket(1)).startsWith(detailPrefix));
    // Success with null data is still a failure. V2Board operations quote the panel's message,
    // XBoard ones use a fixed text.
    panel->stub("/user/ticket/fetch?id=1", Json { { "status", "success" }, { "message", "gone" }, { "data", Json() } });
    EXPECT_EQ(failureOf(api().getTicket(1)), xboard() ? "Ticket detail is null" : "V2Board 工单详情失败：gone");
    // Text in place of the ticket: the V2Board side shows it as the reason, the XBoard side
    // reports it under its general prefix.
    panel->stub("/user/ticket/fetch?id=1", Json { { "data", "oops" } });
    EXPECT_TRUE(failureOf(api().getTicket(1)).startsWith(xboard() ? detailPrefix : "V2Board 工单详情失败：oops"));
}

TEST_P(TicketApiTest, CreationAnswers)
{
    // A bare true is enough to count as created.
    panel->stub("/user/ticket/save", Json { { "data", true } });
    EXPECT_TRUE(await(api().createTicket("S", "M", 1)));
    // If a ticket comes back instead, the XBoard side reads it and fails on the missing user,
    // while the V2Board side accepts it without that field.
    Json noUser = ticket();
    noUser.erase("user_id");
    panel->stub("/user/ticket/save", Json { { "data", noUser } });
    if (xboard())
        EXPECT_TRUE(failureOf(api().createTicket("S", "M", 1)).startsWith("创建工单时发生错误: "));
    else
        EXPECT_TRUE(await(api().createTicket("S", "M", 1)));
}

TEST(TicketDetailNormalising, ConversationUnderEitherKey)
{
    const Json listed { { "message", Json::array({ 1 }) } };
    EXPECT_EQ(normalizeTicketDetailJson(listed), (Json { { "messages", Json::array({ 1 }) } }));
    // The argument keeps its single member, so the renaming happens in the returned object.
    EXPECT_EQ(listed.size(), 1u);
    // When both keys are present, "messages" wins and "message" is dropped.
    EXPECT_EQ(normalizeTicketDetailJson(Json { { "messages", Json::array({ 2 }) }, { "message", Json::array({ 1 }) } }),
              (Json { { "messages", Json::array({ 2 }) } }));
    // With neither key the result still has an empty list, so a reader can count on "messages"
    // being there.
    EXPECT_EQ(normalizeTicketDetailJson(Json::object()), (Json { { "messages", Json::array() } }));
    const TicketMessageModel mine { 1, 2, true, "m", {}, {} };
    // The flag is written as the number 1, not as true.
    EXPECT_EQ(mine.toJson()["is_me"], 1);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TicketApiTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")), test::kindName);

} // namespace
