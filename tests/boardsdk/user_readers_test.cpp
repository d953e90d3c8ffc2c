// Reading the account record, the session lists, device figures and check-in
// answers: what panels of either kind actually send, loosely typed.

#include "boardsdk/active_sessions.h"
#include "boardsdk/user_api.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;

namespace {

// Feeds hand-written JSON straight into the readers, with no panel or network, and pins how
// loosely typed input becomes model values. This helper lays the given fields over a record
// holding just an email, so a test names only what it is about. The tests then go through the
// account record, time parsing, the session lists of both kinds, device figures and check-in
// answers. Unusable input mostly yields a default, an empty optional or an empty list; the account
// record throws when its email is missing or not a text.
UserModel user(Json extra)
{
    Json json { { "email", "a@b.c" } };
    // user({}) passes a null Json, which cannot be merged into an object, so the bare record is
    // kept as it is.
    if (extra.is_object())
        json.update(extra);
    return UserModel::fromJson(json);
}

TEST(UserModelReading, FlagsDefaultsAndLooseNumbers)
{
    // Missing flags do not share one default: both reminders count as on, while banned counts as
    // off.
    const UserModel bare = user({});
    EXPECT_TRUE(bare.remindExpire);
    EXPECT_TRUE(bare.remindTraffic);
    EXPECT_FALSE(bare.banned);
    EXPECT_EQ(bare.balance, 0);
    EXPECT_EQ(bare.uuid, "");

    // Flags are strict where numbers are lenient. The number 2 and the text "1" both read as off,
    // even for reminders that default to on, whereas "1073741824" and "3" are parsed, "abc" falls
    // back to 0 and 250.5 rounds to 251.
    const UserModel odd = user({ { "remind_expire", 2 },
                                 { "remind_traffic", "1" },
                                 { "banned", 2 },
                                 { "transfer_enable", "1073741824" },
                                 { "balance", "abc" },
                                 { "commission_balance", 250.5 },
                                 { "discount", "" },
                                 { "plan_id", "3" },
                                 { "telegram_id", 123456789 },
                                 { "commission_rate", "15" } });
    EXPECT_FALSE(odd.remindExpire);
    EXPECT_FALSE(odd.remindTraffic);
    EXPECT_FALSE(odd.banned);
    EXPECT_EQ(odd.transferEnable, 1073741824.0);
    EXPECT_EQ(odd.balance, 0);
    EXPECT_EQ(odd.commissionBalance, 251);
    EXPECT_FALSE(odd.discount);
    EXPECT_EQ(odd.planId, 3);
    EXPECT_EQ(odd.telegramId, "123456789");
    EXPECT_EQ(odd.commissionRate, 15.0);

    EXPECT_EQ(user({ { "expired_at", 1700000000 } }).expiredAt, user({ { "expired_at", "1700000000" } }).expiredAt);
    // In the account record an expiry of 0 stays a real time, the epoch itself, unlike in
    // parsePanelTime, where 0 means no time.
    EXPECT_EQ(user({ { "expired_at", 0 } }).expiredAt->microsecondsSinceEpoch(), 0);
    EXPECT_THROW(UserModel::fromJson(Json { { "email", 5 } }), std::invalid_argument);
    EXPECT_THROW(UserModel::fromJson(Json::object()), std::invalid_argument);
}

// Writing turns booleans into 1 or 0 and keeps an absent time as an explicit null, so the key is
// still there.
TEST(UserModelReading, WritesFlagsAsDigitsAndTimesAsWholeSeconds)
{
    const Json out = user({ { "banned", true }, { "created_at", 1700000000 } }).toJson();
    EXPECT_EQ(out["banned"], 1);
    EXPECT_EQ(out["remind_expire"], 1);
    EXPECT_EQ(out["created_at"], 1700000000);
    EXPECT_TRUE(out["expired_at"].is_null());
    EXPECT_TRUE(user({}).toString().startsWith("UserModel(email: a@b.c, transferEnable: 0.0"));
}

TEST(PanelTime, NumbersTextsAndIsoDates)
{
    // The fraction is cut off, not rounded: 1700000000.9 gives the same second as 1700000000.
    EXPECT_EQ(parsePanelTime(Json(1700000000.9)), fromUnixTimestamp(1700000000));
    EXPECT_EQ(parsePanelTime(Json(" 1700000000 ")), fromUnixTimestamp(1700000000));
    for (const Json& none : { Json(0), Json(-5), Json(""), Json("  "), Json("soon"), Json(), Json(true) })
        EXPECT_FALSE(parsePanelTime(none)) << none.dump();
    // The result is in local time but marks the same instant, so the check compares seconds since
    // the epoch and does not depend on the machine's time zone.
    const auto iso = parsePanelTime(Json("2024-05-01T10:00:00Z"));
    ASSERT_TRUE(iso);
    EXPECT_FALSE(iso->isUtc());
    EXPECT_EQ(iso->toQDateTime().toSecsSinceEpoch(), 1714557600);
}

// Only the middle part depends on the claims. It uses the URL-safe alphabet without padding, as
// the JWT format requires; the first and last parts are constants.
QString jwt(const Json& claims)
{
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
        + QString::fromLatin1(QByteArray::fromStdString(claims.dump())
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".c2ln");
}

TEST(V2BoardSessions, OwnSessionByClaimOrStoredTextThenNewestFirst)
{
    const QString token = jwt({ { "id", 1 }, { "session", "own" } });
    const Json data { { "older", { { "ip", "1.1.1.1" }, { "ua", "A" }, { "login_at", 100 } } },
                      { "own", { { "ip", "2.2.2.2" }, { "login_at", 50 }, { "auth_data", "different" } } },
                      { "newer", { { "login_at", "300" } } },
                      { "undated", "not a map" },
                      { "same-text", { { "auth_data", token.toStdString() }, { "login_at", 10 } } } };
    // The prefix is matched regardless of case and surrounding spaces. "own" is current through
    // the session claim although its auth_data differs, and "same-text" through equal text. Both
    // precede "newer" (300) and "older" (100) despite their earlier logins at 50 and 10, and the
    // undated entry comes last.
    const auto sessions = readV2BoardSessions(data, QStringLiteral("  BEARER ") + token);
    QStringList order;
    for (const auto& s : sessions)
        order << s.id + (*s.isCurrent ? "*" : "");
    EXPECT_EQ(order, QStringList({ "own*", "same-text*", "newer", "older", "undated" }));
    EXPECT_EQ(sessions.at(3).ip, "1.1.1.1");
    EXPECT_EQ(sessions.at(3).userAgent, "A");
    EXPECT_FALSE(sessions.at(4).signedInAt);
    EXPECT_FALSE(sessions.at(4).ip);

    // Without a token form to read a claim from, only the stored text marks entries.
    EXPECT_FALSE(jwtSessionGuid(QStringLiteral("plain-token")));
    EXPECT_FALSE(jwtSessionGuid(QStringLiteral("a.!!!.c")));
    EXPECT_FALSE(jwtSessionGuid(jwt({ { "session", "" } })));
    // An entry that is an empty object is still listed, with isCurrent false instead of unset.
    const auto plain = readV2BoardSessions(Json { { "x", { { "auth_data", "plain" } } }, { "y", Json::object() } },
                                           QStringLiteral("plain"));
    EXPECT_TRUE(*plain.at(0).isCurrent);
    EXPECT_FALSE(*plain.at(1).isCurrent);
    // With no token to compare, every entry is still given a definite false.
    for (const auto& s : readV2BoardSessions(data, std::nullopt))
        EXPECT_FALSE(*s.isCurrent);
    EXPECT_TRUE(readV2BoardSessions(Json::array({ 1 }), token).isEmpty());
}

// Six entries give four sessions, as the one without an id and the one that is no object are
// dropped. The sort key is the last use, or the creation time if that is missing or 0: id 2 (900),
// id 1 (500), id 4 (200), then id 3 with no time at all.
TEST(XBoardSessions, NamesCarryAddressAndAgentAndOrderIsByLastUse)
{
    const Json data = Json::array(
        { Json { { "id", 1 },
                 { "name", "zuvodev1|10.0.0.1 | Kestivo/1.0 | inst=7" },
                 { "created_at", 100 },
                 { "last_used_at", 500 } },
          Json { { "id", 2 }, { "name", "zuvodev1|10.0.0.2" }, { "created_at", 900 } },
          Json { { "id", 3 }, { "name", "ios" } }, Json { { "name", "no id" } }, "not a map",
          Json { { "id", 4 }, { "name", "zuvodev1| |" }, { "created_at", 200 }, { "last_used_at", 0 } } });
    const auto sessions = readXBoardSessions(data);
    ASSERT_EQ(sessions.size(), 4);
    EXPECT_EQ(sessions.at(0).id, "2");
    // A name of only two parts yields no address, even though its second part looks like one.
    EXPECT_FALSE(sessions.at(0).ip);
    EXPECT_EQ(sessions.at(1).id, "1");
    EXPECT_EQ(sessions.at(1).ip, "10.0.0.1");
    // Only the first two bars separate fields; later ones belong to the agent text.
    EXPECT_EQ(sessions.at(1).userAgent, "Kestivo/1.0 | inst=7");
    EXPECT_EQ(sessions.at(2).id, "4");
    // Blank parts between the bars become empty optionals, not empty texts.
    EXPECT_FALSE(sessions.at(2).ip);
    EXPECT_FALSE(sessions.at(2).userAgent);
    EXPECT_EQ(sessions.at(3).id, "3");
    for (const auto& s : sessions)
        EXPECT_FALSE(s.isCurrent);
    EXPECT_TRUE(readXBoardSessions(Json::object()).isEmpty());
}

TEST(OnlineDevicesReading, CountFallbackAndLimit)
{
    // A limit of 0 is dropped, but the count is what makes a result: a limit alone or a negative
    // count gives nothing.
    EXPECT_EQ(readOnlineDevices(Json { { "alive_ip", 2 }, { "device_limit", 0 } }), (OnlineDevices { 2, {} }));
    EXPECT_EQ(readOnlineDevices(Json { { "online_count", "3" }, { "device_limit", 5 } }), (OnlineDevices { 3, 5 }));
    EXPECT_FALSE(readOnlineDevices(Json { { "device_limit", 5 } }));
    EXPECT_FALSE(readOnlineDevices(Json { { "alive_ip", -1 } }));
    EXPECT_FALSE(readOnlineDevices(Json::array()));
}

TEST(CheckinReading, LooseFlagsNumbersAndTexts)
{
    const auto status = CheckinStatus::read(
        Json { { "enabled", 1 }, { "checked_today", "0" }, { "streak", "5" }, { "reason", " " } });
    EXPECT_EQ(status, (CheckinStatus { true, false, 5, std::nullopt }));
    // Texts are trimmed and compared without regard to case, and a fractional streak is cut, so
    // 2.9 gives 2.
    EXPECT_EQ(CheckinStatus::read(Json { { "enabled", " TRUE " }, { "streak", 2.9 } }).streak, 2);

    // The second argument is the fallback message, used because the object has none of its own. A
    // null streak stays unset, while the unreadable text "x" below becomes 0.
    const auto withoutMessage = CheckinResult::read(Json { { "success", true }, { "streak", Json() } }, "top");
    EXPECT_EQ(withoutMessage.message, "top");
    EXPECT_FALSE(withoutMessage.streak);
    EXPECT_EQ(CheckinResult::read(Json { { "streak", "x" }, { "traffic", 128 } }, {}).streak, 0);
    EXPECT_EQ(CheckinResult::read(Json { { "traffic", 128 } }, {}).traffic, "128");
}

} // namespace
