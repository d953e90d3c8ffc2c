/*
 * Covers stored profiles and the records inside them: subscription figures, override rules and
 * update dates. Profiles are read from JSON and written back, with the written text or the
 * resulting fields compared, while malformed documents must throw std::invalid_argument. The tests
 * on Profile run under a fixture that sets the address key first, since reading and writing a
 * profile's url depends on it. The subscription and rule tests need no key and are plain tests.
 */
#include "model_fixture.h"
#include "models/profile.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::parse;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so none of them relies on another having set the key.
    void SetUp() override { test::useTestXorKey(); }
};

// Leaves everything but the id at its default, which makes it the smallest profile that can be
// written and read back.
Profile withId(const char* id)
{
    Profile p;
    p.id = QString::fromLatin1(id);
    return p;
}

} // namespace

TEST_F(ProfileTest, RoundTripsByteForByte)
{
    const Json document = test::readDataFile("config.json");
    for (const auto& stored : document["profiles"]) {
        const Profile profile = Profile::fromJson(stored);
        // Comparing dumped text instead of Json values also catches a change in key order or
        // number format.
        EXPECT_EQ(profile.toJson().dump(), stored.dump());
    }
    const Profile p = Profile::fromJson(test::readDataFile("config.json")["profiles"][0]);
    EXPECT_EQ(p.autoUpdateDuration, std::chrono::hours(6));
    // The remainder below one millisecond: 456 shows that the microseconds were kept and not cut
    // to QDateTime's millisecond precision.
    EXPECT_EQ(p.lastUpdateDate->microsecondsSinceEpoch() % 1000, 456);
    EXPECT_EQ(p.unfoldSet.size(), 1);
    EXPECT_EQ(p.overrideData.runningRule(), QStringList { "DOMAIN,a.com,DIRECT" });
}

TEST_F(ProfileTest, ReadingRules)
{
    // The duration is stored in microseconds and its fraction is cut: 3600000000.7 becomes exactly
    // one hour.
    const auto minimal = Profile::fromJson(parse(R"({"id": "1", "autoUpdateDuration": 3600000000.7})"));
    EXPECT_TRUE(minimal.autoUpdate);
    EXPECT_EQ(minimal.url, QString());
    EXPECT_EQ(minimal.autoUpdateDuration, std::chrono::hours(1));
    EXPECT_EQ(minimal.overrideData, OverrideData {});

    EXPECT_EQ(Profile::fromJson(parse(R"({"id":"1","autoUpdateDuration":1,"url":null})")).url, QString());
    EXPECT_EQ(Profile::fromJson(parse(R"({"id":"1","autoUpdateDuration":1,"url":"https://plain/sub?x=1"})")).url,
              QStringLiteral("https://plain/sub?x=1"))
        << "an address stored in the clear reads back unchanged";
    EXPECT_EQ(Profile::fromJson(parse(R"({"id":"1","autoUpdateDuration":1,"unfoldSet":["a","a"]})")).unfoldSet.size(),
              1);

    // An empty url is written as an empty string and must read back as empty.
    Profile empty = withId("1");
    EXPECT_TRUE(QString::fromStdString(empty.toJson().dump()).contains(QStringLiteral(R"("url":"")")));
    EXPECT_EQ(Profile::fromJson(empty.toJson()), empty);

    // Each document breaks one rule: a required key is missing, a value has the wrong JSON type, a
    // date cannot be read, or a nested record is malformed. The nested cases show that an error
    // inside overrideData, selectedMap or subscriptionInfo rejects the whole profile.
    for (const char* bad : {
             R"({"autoUpdateDuration": 1})",
             R"({"id": "1"})",
             R"({"id": 1, "autoUpdateDuration": 1})",
             R"({"id": "1", "autoUpdateDuration": "1"})",
             R"({"id": "1", "autoUpdateDuration": 1, "lastUpdateDate": "yesterday"})",
             R"({"id": "1", "autoUpdateDuration": 1, "selectedMap": {"g": 1}})",
             R"({"id": "1", "autoUpdateDuration": 1, "overrideData": {"rule": {"type": "replace"}}})",
             R"({"id": "1", "autoUpdateDuration": 1, "subscriptionInfo": {"total": "1"}})",
         })
        EXPECT_THROW(Profile::fromJson(parse(bad)), std::invalid_argument) << bad;
}

TEST_F(ProfileTest, DatesKeepMicrosecondsAndZones)
{
    struct Case {
        const char* stored;
        const char* written;
    };
    // At least three fractional digits are written, and six when there are microseconds below the
    // millisecond. A time without a zone stays without one, while an offset is converted to UTC:
    // 10:20:30+08:00 becomes 02:20:30Z.
    const Case cases[] = {
        { "2024-05-01T10:20:30.123", "2024-05-01T10:20:30.123" },
        { "2024-05-01T10:20:30.123456", "2024-05-01T10:20:30.123456" },
        { "2024-05-01T10:20:30.000001", "2024-05-01T10:20:30.000001" },
        { "2024-05-01T10:20:30", "2024-05-01T10:20:30.000" },
        { "2024-05-01T10:20:30.5Z", "2024-05-01T10:20:30.500Z" },
        { "2024-05-01T10:20:30+08:00", "2024-05-01T02:20:30.000Z" },
    };
    for (const auto& c : cases) {
        // Starts from a valid written profile so that the date is the one thing that varies.
        Json j = withId("1").toJson();
        j["lastUpdateDate"] = c.stored;
        EXPECT_EQ(Profile::fromJson(j).toJson()["lastUpdateDate"], c.written) << c.stored;
    }
}

TEST_F(ProfileTest, NewProfilesNeverShareAnId)
{
    QList<Profile> profiles;
    QSet<QString> ids;
    for (int i = 0; i < 50; ++i) {
        // The list of existing profiles is passed in because fifty calls can fall within one
        // millisecond, where the clock alone would not give distinct ids.
        const Profile p = Profile::normal(QStringLiteral("https://sub"), profiles);
        EXPECT_FALSE(ids.contains(p.id));
        ids.insert(p.id);
        profiles.append(p);
    }
    const Profile p = profiles.last();
    EXPECT_EQ(p.autoUpdateDuration, std::chrono::hours(6));
    EXPECT_TRUE(p.autoUpdate);
    EXPECT_EQ(p.url, QStringLiteral("https://sub"));

    // An existing id ahead of the clock is stepped over as well.
    const QString ahead = QString::number(QDateTime::currentMSecsSinceEpoch() + 100000);
    EXPECT_GT(Profile::normal({}, { withId(ahead.toLatin1().constData()) }).id.toLongLong(), 0);
    EXPECT_NE(Profile::normal({}, { withId(ahead.toLatin1().constData()) }).id, ahead);
}

TEST_F(ProfileTest, GetProfileFindsTheFirstMatch)
{
    Profile first = withId("x"), second = withId("x");
    // The label tells two profiles with the same id apart: a result without a label must be the
    // first.
    second.label = QStringLiteral("second");
    EXPECT_FALSE(getProfile({ first, second }, QStringLiteral("y")));
    EXPECT_FALSE(getProfile({ first, second }, std::nullopt));
    EXPECT_FALSE(getProfile({ first, second }, QStringLiteral("x"))->label);
}

TEST(SubscriptionInfo, HeaderText)
{
    struct Case {
        const char* header;
        SubscriptionInfo expected;
    };
    // Spaces around a whole part are ignored, but a space before the equals sign or a capital
    // letter makes the key unknown. The value is the text between the first and second equals
    // sign, so "total=5=abc" gives 5. Text that is not a whole number, or is too large for 64
    // bits, gives 0. When a key repeats, the last one wins.
    const Case cases[] = {
        { "upload=1; download=2; total=3; expire=4", { 1, 2, 3, 4 } },
        { "upload=1 ;download=2 ;  total=3;expire=4  ", { 1, 2, 3, 4 } },
        { "upload=10;download=20", { 10, 20, 0, 0 } },
        { "upload =10; Upload=11", { 0, 0, 0, 0 } },
        { "total=1.5e12", {} },
        { "total=", {} },
        { "total=abc=1", {} },
        { "total=5=abc", { 0, 0, 5, 0 } },
        { "expire=1;expire=2", { 0, 0, 0, 2 } },
        { "upload;download=+7", { 0, 7, 0, 0 } },
        { "total=-3", { 0, 0, -3, 0 } },
        { "total=99999999999999999999", {} },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubscriptionInfo::formHString(QString::fromUtf8(c.header)), c.expected) << c.header;

    // Traffic already used does not count as content: 5 and 6 with no total or expiry is still
    // empty. A nonzero total or expiry is enough, even a negative one.
    EXPECT_FALSE((SubscriptionInfo { 5, 6, 0, 0 }).isNotEmpty());
    EXPECT_TRUE((SubscriptionInfo { 0, 0, 0, -1 }).isNotEmpty());
    EXPECT_TRUE((SubscriptionInfo { 0, 0, 1, 0 }).isNotEmpty());

    // This reader takes the capitalised keys and is lenient: the text "x" and null both become 0.
    // SubscriptionInfo::fromJson, by contrast, refuses a total given as text.
    EXPECT_FALSE(subscriptionInfoFormCore(std::nullopt));
    EXPECT_EQ(*subscriptionInfoFormCore(parse(R"({"Upload": 1.9, "Download": "x", "Total": 3, "Expire": null})")),
              (SubscriptionInfo { 1, 0, 3, 0 }));
    // Fractions are cut toward zero, so -2.7 gives -2 and not -3.
    EXPECT_EQ(SubscriptionInfo::fromJson(parse(R"({"upload": -2.7})")).upload, -2);
}

TEST(OverrideRule, ActiveListFollowsTheType)
{
    const Rule a { "a", "DOMAIN,a.com,DIRECT" }, b { "b", "DOMAIN,b.com,REJECT" };
    OverrideData data;
    data.rule.overrideRules = { a };
    data.rule.addedRules = { b };
    // Both lists are filled, yet nothing runs until enable is set. After that the type picks one
    // list, addedRules by default.
    EXPECT_TRUE(data.runningRule().isEmpty()) << "off";
    data.enable = true;
    EXPECT_EQ(data.runningRule(), QStringList { b.value });
    data.rule.type = OverrideRuleType::override;
    EXPECT_EQ(data.runningRule(), QStringList { a.value });

    // The function receives the list that the current type selects and its result replaces that
    // list. Here the type is override, so b joins a in overrideRules.
    const auto appended = data.rule.updateRules([&](const QList<Rule>& rules) { return rules + QList<Rule> { b }; });
    EXPECT_EQ(appended.overrideRules.size(), 2);
    EXPECT_EQ(appended.addedRules, QList<Rule> { b }) << "the other list is untouched";
    // A default OverrideRule has the type added, so the same call fills addedRules instead.
    const auto added = OverrideRule {}.updateRules([&](const QList<Rule>&) { return QList<Rule> { a }; });
    EXPECT_EQ(added.addedRules, QList<Rule> { a });
    EXPECT_TRUE(added.overrideRules.isEmpty());

    EXPECT_EQ(OverrideData::fromJson(Json::object()), OverrideData {});
    EXPECT_EQ(OverrideData {}.toJson().dump(),
              R"({"enable":false,"rule":{"type":"added","overrideRules":[],"addedRules":[]}})");
}
