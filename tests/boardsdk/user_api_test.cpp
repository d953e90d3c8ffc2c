// The user family against the stand-in panel of either kind: account record,
// reminders, link reset, web dashboard link, sessions, devices and check-in.

#include "boardsdk/board_auth_events.h"
#include "boardsdk/board_exceptions.h"
#include "boardsdk/user_adapter.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class UserApiTest : public test::SignedInPanelTest {
protected:
    UserApi& api() { return sdk.user(); }
    bool tokenKept() const { return storage->secure.contains(TokenManager::kStorageKey); }
};

// The record differs by kind in two fields: the Telegram id is present only for V2Board and the
// commission rate only for XBoard.
TEST_P(UserApiTest, AccountRecordAndReminderSwitch)
{
    const UserModel user = await(api().getUserInfo());
    EXPECT_EQ(user.email, "demo@kestivo.test");
    EXPECT_EQ(user.balance, 1250);
    EXPECT_EQ(user.commissionBalance, 900);
    EXPECT_EQ(user.planId, 1);
    EXPECT_TRUE(user.remindExpire);
    EXPECT_FALSE(user.remindTraffic);
    EXPECT_EQ(user.telegramId, xboard() ? std::nullopt : std::optional<QString>("5550123"));
    EXPECT_EQ(user.commissionRate, xboard() ? std::optional<double>(20) : std::nullopt);
    EXPECT_FALSE(user.uuid.isEmpty());

    // The update is checked from both ends: a second read shows the changed flag, and the recorded
    // request shows that only the given field was sent, still as the number 1.
    EXPECT_TRUE(await(api().updateUserInfo(Json { { "remind_traffic", 1 } })));
    EXPECT_TRUE(await(api().getUserInfo()).remindTraffic);
    EXPECT_EQ(panel->lastRequest("/user/update")["body"], (Json { { "remind_traffic", 1 } }));
    // The panel's refusal reaches the caller with its message, unwrapped.
    EXPECT_EQ(failureOf(api().updateUserInfo(Json { { "email", "x" } })), "参数错误");
}

// Three broken answers take three paths: null data, data of the wrong container type, and an
// object whose field has the wrong type. Only the null case gives the same text for both kinds.
TEST_P(UserApiTest, UnusableAccountAnswers)
{
    panel->stub("/user/info", Json { { "status", "success" }, { "data", Json() } });
    EXPECT_EQ(failureOf(api().getUserInfo()), "User info is null");
    panel->stub("/user/info", Json { { "data", Json::array() } });
    EXPECT_EQ(failureOf(api().getUserInfo()),
              xboard() ? QStringLiteral("获取用户信息失败: UserModel: expected an object, got array")
                       : QStringLiteral("V2Board 用户信息失败：响应数据格式异常"));
    panel->stub("/user/info", Json { { "data", Json { { "email", 7 } } } });
    // Only the start is compared, so the name of the offending field is fixed while the rest of
    // the parser's wording may change.
    EXPECT_TRUE(failureOf(api().getUserInfo())
                    .startsWith(xboard() ? QStringLiteral("获取用户信息失败: UserModel.email")
                                         : QStringLiteral("V2Board 获取用户信息失败: UserModel.email")));
}

TEST_P(UserApiTest, SubscriptionLinkResetAndWebDashboardLink)
{
    // The outcome follows the data value: the ordinary answer reads as true, an empty text as
    // false without an exception, and a number as a failure carrying the adapter's own prefix.
    EXPECT_TRUE(await(api().resetSecurity()));
    panel->stub("/user/resetSecurity", Json { { "data", "" } });
    EXPECT_FALSE(await(api().resetSecurity()));
    panel->stub("/user/resetSecurity", Json { { "data", 5 } });
    EXPECT_TRUE(
        failureOf(api().resetSecurity()).startsWith(xboard() ? "重置订阅链接失败: " : "V2Board 重置订阅链接失败: "));

    EXPECT_TRUE(await(api().getQuickLoginUrl()).startsWith("https://panel.kestivo.test/#/login?verify="));
    // An empty link counts as a failure, so a caller never receives an empty URL as a success.
    panel->stub("/user/getQuickLoginUrl", Json { { "data", "" } });
    EXPECT_EQ(failureOf(api().getQuickLoginUrl()), "面板未返回网页版登录链接");
    // A dashboard link refused for the token must not end the sign-in.
    panel->stub("/user/getQuickLoginUrl", Json { { "message", "未登录或登陆已过期" } }, 401);
    EXPECT_THROW(await(api().getQuickLoginUrl()), AuthException);
    EXPECT_TRUE(tokenKept());
}

TEST_P(UserApiTest, SessionsListAndRemoval)
{
    auto sessions = await(api().getActiveSessions());
    ASSERT_EQ(sessions.size(), 3);
    if (xboard()) {
        // XBoard's sessions are its access tokens, with random names that
        // tell neither address nor agent; the one just used comes first.
        for (const auto& session : sessions) {
            EXPECT_FALSE(session.ip.has_value());
            EXPECT_FALSE(session.userAgent.has_value());
            EXPECT_FALSE(session.isCurrent.has_value());
            EXPECT_TRUE(session.signedInAt.has_value()) << "ISO-8601 dates are read";
        }
        EXPECT_TRUE(sessions.at(0).lastSeenAt.has_value());
        EXPECT_GE(sessions.at(0).lastSeenAt->microsecondsSinceEpoch(),
                  sessions.at(1).lastSeenAt->microsecondsSinceEpoch());
    } else {
        // isCurrent is optional, so comparing it with true or false also fails when the flag is
        // missing; V2Board entries have to state it either way.
        EXPECT_EQ(sessions.at(0).isCurrent, true);
        EXPECT_EQ(sessions.at(1).isCurrent, false);
        EXPECT_EQ(sessions.at(1).ip, "198.51.100.23");
        EXPECT_EQ(sessions.at(2).userAgent, "Kestivo/0.9 (Windows 10) inst=9f2c");
        EXPECT_FALSE(sessions.at(2).lastSeenAt.has_value());
    }
    // The second entry is taken because the first one is the session in use. Removing it twice
    // gives true and then false, and the list shrinks from 3 to 2.
    const QString other = sessions.at(1).id;
    EXPECT_TRUE(await(api().removeActiveSession(other)));
    EXPECT_EQ(panel->lastRequest("/user/removeActiveSession")["body"], (Json { { "session_id", other } }));
    EXPECT_FALSE(await(api().removeActiveSession(other)));
    EXPECT_EQ(await(api().getActiveSessions()).size(), 2);

    // Each kind gets the container its reader does not normally expect, an object for XBoard and
    // an array for V2Board. Both have to read as an empty list, not as a failure.
    panel->stub("/user/getActiveSession", Json { { "data", xboard() ? Json::object() : Json::array() } });
    EXPECT_TRUE(await(api().getActiveSessions()).isEmpty());
    panel->stub("/user/getActiveSession", Json { { "message", "expired" } }, 401);
    EXPECT_THROW(await(api().getActiveSessions()), AuthException);
    EXPECT_TRUE(tokenKept());
}

// The result is an optional, so EXPECT_FALSE here means that no figures are known, which differs
// from a count of zero. Even a 401 ends in this empty result instead of an exception.
TEST_P(UserApiTest, OnlineDevicesNeverFail)
{
    // Neither stock panel counts online devices.
    EXPECT_FALSE(await(api().getOnlineDevices()));
    panel->stub("/user/getSubscribe", Json { { "data", { { "alive_ip", 3 }, { "device_limit", 3 } } } });
    EXPECT_EQ(await(api().getOnlineDevices()), (OnlineDevices { 3, 3 }));

    // Without alive_ip the count comes from online_count, and a device_limit of 0 means no limit:
    // 4 and 0 become 4 and nullopt.
    panel->stub("/user/getSubscribe", Json { { "data", { { "online_count", 4 }, { "device_limit", 0 } } } });
    EXPECT_EQ(await(api().getOnlineDevices()), (OnlineDevices { 4, std::nullopt }));
    panel->stub("/user/getSubscribe", Json { { "data", { { "plan_id", 1 } } } });
    EXPECT_FALSE(await(api().getOnlineDevices()));
    panel->stub("/user/getSubscribe", Json { { "message", "expired" } }, 401);
    EXPECT_FALSE(await(api().getOnlineDevices()));
    EXPECT_TRUE(tokenKept());
}

// Reading the status and checking in share one path but treat errors differently: the status falls
// back to a default CheckinStatus on 401 and 404, while doCheckin passes the refusal on to its
// caller.
TEST_P(UserApiTest, DailyCheckin)
{
    // Neither stock panel has a check-in: it reads as not offered.
    EXPECT_EQ(await(api().getCheckinStatus()), CheckinStatus {});
    EXPECT_FALSE(failureOf(api().doCheckin()).isEmpty());

    // A panel extended with one.
    panel->stub(
        "/user/checkin",
        Json { { "data", { { "enabled", 1 }, { "checked_today", "0" }, { "streak", "0" }, { "reason", "" } } } });
    EXPECT_EQ(await(api().getCheckinStatus()), (CheckinStatus { true, false, 0, std::nullopt }));
    panel->stub("/user/checkin",
                Json { { "data", { { "success", true }, { "streak", 1 }, { "traffic", "128 MB" } } } });
    const CheckinResult result = await(api().doCheckin());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.streak, 1);
    EXPECT_EQ(result.traffic, "128 MB");
    // Its refusal, with its message.
    panel->stub("/user/checkin", Json { { "message", "今日已签到" } }, 500);
    EXPECT_EQ(failureOf(api().doCheckin()), "今日已签到");

    // When data is a bare boolean, it decides the success and the message is taken from the level
    // above. The next stub shows the precedence: success is true but data is false, so the result
    // is a refusal.
    panel->stub("/user/checkin", Json { { "success", true }, { "message", "已签到" }, { "data", true } });
    EXPECT_EQ(await(api().doCheckin()), (CheckinResult { true, QStringLiteral("已签到"), {}, {} }));
    panel->stub("/user/checkin", Json { { "success", true }, { "message", "未开放" }, { "data", false } });
    EXPECT_EQ(await(api().doCheckin()), (CheckinResult { false, QStringLiteral("未开放"), {}, {} }));
    panel->stub("/user/checkin", Json { { "message", "expired" } }, 401);
    EXPECT_EQ(await(api().getCheckinStatus()), CheckinStatus {});
    EXPECT_TRUE(tokenKept());
    panel->stub("/user/checkin", Json { { "message", "Not Found" } }, 404);
    EXPECT_EQ(await(api().getCheckinStatus()), CheckinStatus {});
}

// The cast looks at the dynamic type behind the UserApi reference; a null pointer would mean that
// the SDK had picked the adapter of the other kind.
TEST_P(UserApiTest, AdapterOfTheKind)
{
    if (xboard())
        EXPECT_NE(dynamic_cast<XBoardUserAdapter*>(&api()), nullptr);
    else
        EXPECT_NE(dynamic_cast<V2BoardUserAdapter*>(&api()), nullptr);
}

// Every TEST_P above runs once per value listed here, so a further panel kind is covered only
// after it is added to this list.
INSTANTIATE_TEST_SUITE_P(BothKinds, UserApiTest, ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")),
                         test::kindName);

} // namespace
