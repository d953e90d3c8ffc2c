/*
 * Covers the records the application builds while running: groups, connections, logs, traffic
 * samples, address lookups, results and the states behind the views. One part checks reading and
 * writing of the core's JSON, another the texts shown to the user, such as traffic units and
 * connection descriptions. The rest is about when two records count as equal, because some members
 * compare by content, others by object identity, and a traffic sample also by its id. Sharing of
 * list and text storage is tested directly, since equality cannot show it.
 */
#include "model_fixture.h"
#include "models/app_state.h"
#include "models/connection.h"
#include "models/group.h"
#include "models/ip_info.h"
#include "models/log.h"
#include "models/result.h"
#include "models/traffic.h"
#include "models/view_states.h"
#include "models/vm.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::parse;

namespace kestivo {
// The shell's bounded list; a stand-in is enough to tell list objects apart.
template <typename T> class FixedList : public QList<T> { };
} // namespace kestivo

TEST(Group, ReadsTheCoresGroups)
{
    // The member list and the icon may be absent and read as empty, but the type may not.
    const auto group = Group::fromJson(parse(R"({"type":"Selector","name":"G","now":"a"})"));
    EXPECT_TRUE(group.all.isEmpty());
    EXPECT_EQ(group.icon, QString());
    EXPECT_THROW(Group::fromJson(parse(R"({"name":"G"})")), std::invalid_argument);
    // Groups use the enumerator's spelling, "Selector", where the configuration's "select" is
    // refused.
    EXPECT_THROW(Group::fromJson(parse(R"({"type":"select","name":"G"})")), std::invalid_argument);

    // Round trip with unset values: null for now and testUrl is written back as null, and an empty
    // icon as an empty string.
    const char* text = R"({"type":"URLTest","all":[{"name":"a","type":"Shadowsocks","now":null}],"now":"a",)"
                       R"("hidden":false,"testUrl":null,"icon":"","name":"Auto"})";
    EXPECT_EQ(Group::fromJson(parse(text)).toJson().dump(), text);
}

TEST(Group, CurrentAndSelectedMember)
{
    // Passing nullptr leaves now unset, whereas "" sets it to an empty text, so the cases can test
    // both.
    auto group = [](GroupType type, const char* now, QStringList members) {
        Group g;
        g.type = type;
        g.name = QStringLiteral("G");
        if (now)
            g.now = QString::fromLatin1(now);
        for (const auto& m : members)
            g.all.append(Proxy { m, QStringLiteral("Direct"), std::nullopt });
        return g;
    };
    struct Case {
        Group g;
        QString pick;
        QString shown;
    };
    // A Selector shows the pick if it is a member, else now: with members A and B and now B, pick
    // A gives A and pick Z gives B. For URLTest and Fallback, now comes first and the pick is used
    // when now is empty. Without a usable now the pick is shown even if it is no member. A Smart
    // group ignores the pick and shows nothing when now is not a member.
    const Case cases[] = {
        { group(GroupType::Smart, "X", { "A" }), "A", "" },
        { group(GroupType::Smart, "A", { "A" }), "B", "A" },
        { group(GroupType::Selector, "B", { "A", "B" }), "A", "A" },
        { group(GroupType::Selector, "B", { "A", "B" }), "", "B" },
        { group(GroupType::Selector, "B", { "A", "B" }), "Z", "B" },
        { group(GroupType::Selector, nullptr, { "A" }), "Z", "Z" },
        { group(GroupType::Relay, "B", {}), "Z", "Z" },
        { group(GroupType::URLTest, "", { "A" }), "A", "A" },
        { group(GroupType::Fallback, "B", { "A", "B" }), "A", "B" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.g.getCurrentSelectedName(c.pick), c.shown)
            << c.g.toString().toStdString() << " pick " << c.pick.toStdString();

    // Both groups are named "G", so the type shows that the first match is returned.
    EXPECT_EQ(getGroup({ group(GroupType::Relay, "1", {}), group(GroupType::Smart, "2", {}) }, "G")->type,
              GroupType::Relay);
    EXPECT_FALSE(getGroup({}, "G"));
}

TEST(Group, AReadThatChangesNothingSharesTheShownMembers)
{
    // Each read builds its texts anew, as the core's reply reader does.
    auto read = [](const char* autoNow) {
        // The helpers use QString::fromUtf8, which allocates new text on each call. Two reads
        // therefore share no storage unless shareUnchangedMembers() arranges it.
        auto group = [](const char* name, QList<Proxy> members) {
            Group g;
            g.name = QString::fromUtf8(name);
            g.all = std::move(members);
            return g;
        };
        auto member = [](const char* name, std::optional<QString> now = std::nullopt) {
            return Proxy { QString::fromUtf8(name), QString::fromUtf8("Shadowsocks"), std::move(now) };
        };
        return QList<Group> { group("Proxy", { member("Auto", QString::fromUtf8(autoNow)), member("a"), member("b") }),
                              group("Region", { member("a"), member("b") }) };
    };
    // The lists are const so that indexing them does not detach. With a non-const list, operator[]
    // could copy shared storage and make the isSharedWith checks fail.
    const QList<Group> shown = read("a");

    const QList<Group> same = shareUnchangedMembers(read("a"), shown);
    // Holds even without sharing, as both reads have the same content. The isSharedWith checks
    // that follow prove that the old storage was reused.
    EXPECT_EQ(same, shown);
    EXPECT_TRUE(same[0].all.isSharedWith(shown[0].all));
    EXPECT_TRUE(same[1].all.isSharedWith(shown[1].all));

    // The nested group's choice moved: that list is new, its texts the shown ones.
    const QList<Group> moved = shareUnchangedMembers(read("b"), shown);
    // The new choice must win over the shown one; reuse must never bring back an old value.
    EXPECT_EQ(moved[0].all[0].now, QStringLiteral("b"));
    EXPECT_FALSE(moved[0].all.isSharedWith(shown[0].all));
    // Sharing works at two levels. The list differs because its first member changed, but the
    // unchanged member "a" still reuses the shown texts for its name and type.
    EXPECT_TRUE(moved[0].all[1].name.isSharedWith(shown[0].all[1].name));
    EXPECT_TRUE(moved[0].all[1].type.isSharedWith(shown[0].all[1].type));
    EXPECT_FALSE(moved[0].all[0].now->isSharedWith(*shown[0].all[0].now));
    // "Region" has the same members in both reads, so a change in one group does not cost the
    // others their shared lists.
    EXPECT_TRUE(moved[1].all.isSharedWith(shown[1].all));

    // A group the shown list lacks is left as read.
    EXPECT_EQ(shareUnchangedMembers(read("a"), {}), shown);
}

TEST(Connection, ReadsAndDescribes)
{
    // The null download must be written back as null and not as 0, and the start time keeps its
    // microseconds.
    const char* text = R"({"id":"c1","upload":10,"download":null,"start":"2024-05-01T02:20:30.123456Z",)"
                       R"("metadata":{"uid":0,"network":"tcp","sourceIP":"127.0.0.1","sourcePort":"50000",)"
                       R"("destinationIP":"1.2.3.4","destinationPort":"443","host":"h.example","process":"curl",)"
                       R"("remoteDestination":"1.2.3.4"},"chains":["HK","G"]})";
    Connection c = Connection::fromJson(parse(text));
    EXPECT_EQ(c.toJson().dump(), text);
    EXPECT_EQ(c.desc(), QStringLiteral("tcp://h.example/1.2.3.4:443"));
    // The description leaves out a missing part together with its slash. With both host and
    // address empty, the network and port remain.
    c.metadata.destinationIP.clear();
    EXPECT_EQ(c.desc(), QStringLiteral("tcp://h.example:443"));
    c.metadata.host.clear();
    EXPECT_EQ(c.desc(), QStringLiteral("tcp://:443"));

    // Metadata fields such as process are required, so a missing key fails the whole connection
    // instead of reading as empty.
    Json missing = parse(text);
    missing["metadata"].erase("process");
    EXPECT_THROW(Connection::fromJson(missing), std::invalid_argument);
    Json numericPort = parse(text);
    numericPort["metadata"]["destinationPort"] = 443;
    EXPECT_THROW(Connection::fromJson(numericPort), std::invalid_argument) << "ports are texts";
}

TEST(Log, LevelDefaultsAndReadTime)
{
    // Accepts three fractional digits or six, since the last group appears depending on the
    // clock's microseconds.
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"));
    // The level is missing and falls back to app, whereas an unknown level throws. The stored
    // dateTime is ignored.
    const auto read = Log::fromJson(parse(R"({"Payload":"hello","dateTime":"1999-01-01 00:00:00.000"})"));
    EXPECT_EQ(read.logLevel, LogLevel::app);
    EXPECT_EQ(read.payload, QStringLiteral("hello"));
    EXPECT_NE(read.dateTime, QStringLiteral("1999-01-01 00:00:00.000")) << "the time is that of the read";
    EXPECT_TRUE(stamp.match(read.dateTime).hasMatch()) << read.dateTime.toStdString();
    EXPECT_THROW(Log::fromJson(parse(R"({"LogLevel":"fatal"})")), std::invalid_argument);

    const Log app = Log::app(QStringLiteral("x"));
    EXPECT_EQ(app.logLevel, LogLevel::app);
    // The expected text takes its time from the record itself, because the clock value cannot be
    // known beforehand.
    EXPECT_EQ(app.toJson().dump(),
              R"({"LogLevel":"app","Payload":"x","dateTime":")" + app.dateTime.toStdString() + R"("})");
}

TEST(Traffic, UnitsAndTexts)
{
    struct Case {
        qint64 bytes;
        const char* show;
        const char* shortShow;
    };
    const qint64 tb = 1LL << 40;
    // A unit is left only when the value exceeds 1024 of it: 1024 stays "1024 B", while 1025
    // becomes "1 KB". show() keeps up to two decimals and shortShow() one, both without trailing
    // zeros. So 1234567 / 1048576 = 1.177 gives "1.18 MB" and "1.2 MB".
    const Case cases[] = {
        { 0, "0 B", "0 B" },
        { 1024, "1024 B", "1024 B" },
        { 1025, "1 KB", "1 KB" },
        { 1536, "1.5 KB", "1.5 KB" },
        { 1048576, "1024 KB", "1024 KB" },
        { 1572864, "1.5 MB", "1.5 MB" },
        { 2254857830, "2.1 GB", "2.1 GB" },
        { 1288490189, "1.2 GB", "1.2 GB" },
        { tb, "1024 GB", "1024 GB" },
        { tb + 1, "1 TB", "1 TB" },
        { 1234567, "1.18 MB", "1.2 MB" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrafficValue(c.bytes).show(), QString::fromLatin1(c.show)) << c.bytes;
        EXPECT_EQ(TrafficValue(c.bytes).shortShow(), QString::fromLatin1(c.shortShow)) << c.bytes;
    }

    const Traffic sample = Traffic::fromMap(parse(R"({"up":1536,"down":200.9})"));
    // The sample's text joins number and unit without a space, and the fraction of 200.9 bytes is
    // cut.
    EXPECT_EQ(sample.toString(), QStringLiteral("1.5KB↑ 200B↓"));
    EXPECT_EQ(Traffic::fromMap(parse(R"({"up":null})")).up().value(), 0);
    Traffic first(1, 2);
    // The id follows the clock in milliseconds and takes part in equality. The loop spins until a
    // new sample gets another id; without it both samples could fall in the same millisecond and
    // compare equal.
    while (Traffic(1, 2).id() == first.id()) { }
    EXPECT_NE(first, Traffic(1, 2)) << "samples of different milliseconds";
    EXPECT_EQ(first, first);
}

TEST(IpInfo, ReadsBothAnswerForms)
{
    // The two readers differ in the key they take the country from: "country" here, "country_code"
    // below.
    const auto a = IpInfo::fromCountryJson(parse(R"({"ip":"1.2.3.4","country":"SG","org":"x"})"));
    EXPECT_EQ(a.toString(), QStringLiteral("IpInfo{ip: 1.2.3.4, countryCode: SG}"));
    EXPECT_EQ(IpInfo::fromCountryCodeJson(parse(R"({"ip":"::1","country_code":"JP"})")).countryCode(),
              QStringLiteral("JP"));
    for (const char* bad : { R"({"ip":"1.2.3.4","country_code":81})", R"({"ip":null,"country_code":"JP"})",
                             R"({"country_code":"JP"})" }) {
        // Uses try and catch because the message matters as well as the type. Reaching ADD_FAILURE
        // means that nothing was thrown.
        try {
            IpInfo::fromCountryCodeJson(parse(bad));
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid json");
        }
    }
}

TEST(Result, SuccessErrorAndText)
{
    // The text includes the name of the data type, and absent data is printed as null.
    EXPECT_EQ(Result<int>::success(3).toString(),
              QStringLiteral("Result<int>(data: 3, type: ResultType.success, message: )"));
    const auto cancelled = Result<QString>::error(QStringLiteral("cancelled"));
    EXPECT_FALSE(cancelled.data);
    EXPECT_EQ(cancelled.type, ResultType::error);
    EXPECT_EQ(cancelled.toString(),
              QStringLiteral("Result<QString>(data: null, type: ResultType.error, message: cancelled)"));
}

TEST(ViewRecords, IdentityMembersAndTuples)
{
    // Held in an Identity wrapper, since std::function has no comparison between two functions;
    // fields compare which wrapped object they hold.
    auto validator = Identity<const FieldValidator>::make([](const std::optional<QString>&) { return std::nullopt; });
    const Field a { "Name", "", validator };
    EXPECT_EQ(a, (Field { "Name", "", validator }));
    // Wraps a copy of the same function. It behaves alike but is a new object, so the fields
    // differ.
    EXPECT_NE(a, (Field { "Name", "", Identity<const FieldValidator>::make(*validator) }))
        << "another validator object";

    AppState s1, s2;
    s1.logs = Identity<FixedList<Log>>::make();
    s2.logs = Identity<FixedList<Log>>::make();
    // Traffic samples from different milliseconds are unequal, so the total is copied to leave the
    // log list as the difference under test.
    s2.totalTraffic = s1.totalTraffic;
    EXPECT_NE(s1, s2) << "two list objects with the same content";
    s2.logs = s1.logs;
    EXPECT_EQ(s1, s2);
    // Both states point to the same list, so the entry appears in each of them. Code that relies
    // on state comparison to notice a new log entry must therefore put in a new list object.
    s1.logs->append(Log::app(QStringLiteral("x")));
    EXPECT_EQ(s1, s2) << "a change inside the same list object is not a new state";

    struct Width {
        double width;
        ViewMode mode;
    };
    // Both limits belong to the narrower mode: 600 is still mobile and 840 still laptop. The width
    // of 600.5 shows that it is compared without being cut to a whole number.
    for (const auto& w : { Width { 600, ViewMode::mobile }, Width { 600.5, ViewMode::laptop },
                           Width { 840, ViewMode::laptop }, Width { 841, ViewMode::desktop } }) {
        AppState s;
        s.viewSize.width = w.width;
        EXPECT_EQ(s.viewMode(), w.mode) << w.width;
    }

    // The first two tuples have equal content in separately built lists and must match in both
    // equality and hash. The third differs just in the order of its list.
    const VM2<bool, QStringList> v1 { true, { "a", "b" } }, v2 { true, { "a", "b" } }, v3 { true, { "b", "a" } };
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(qHash(v1, 0), qHash(v2, 0));
    EXPECT_NE(v1, v3);
    EXPECT_EQ(v1.toString(), QStringLiteral("VM2<bool, QList<QString>>(a: true, b: [a, b])"));

    // Domain order counts here too, so the same two domains swapped make another state.
    ProxyState p1 { true, true, { "a", "b" }, 7890 }, p2 { true, true, { "b", "a" }, 7890 };
    EXPECT_NE(p1, p2);
    EXPECT_TRUE(p1.toString().contains(QStringLiteral("bassDomain: [a, b]")));
}

TEST(ViewRecords, LogsStateFiltersByLevelAndQuery)
{
    // Leaves dateTime at its default, so logs are compared on level and payload without the clock
    // getting in the way.
    auto log = [](LogLevel level, const char* payload) {
        Log l;
        l.logLevel = level;
        l.payload = QString::fromLatin1(payload);
        return l;
    };
    LogsState state;
    state.logs = { log(LogLevel::error, "Dial failed"), log(LogLevel::info, "connected"),
                   log(LogLevel::error, "timeout"), log(LogLevel::warning, "ERRORS ahead") };
    // Keywords are matched against the level name, not the payload: the warning "ERRORS ahead" is
    // left out, while both error entries stay although their payloads lack the word.
    state.keywords = { QStringLiteral("error") };
    EXPECT_EQ(state.list(), (QList<Log> { state.logs[0], state.logs[2] }));

    // Cleared so that the query acts alone; otherwise the keyword would still remove the warning.
    state.keywords.clear();
    state.query = QStringLiteral("ERROR");
    // Entries 0 and 2 match through their level name and entry 3 through its payload. The info
    // entry "connected" matches neither way.
    EXPECT_EQ(state.list(), (QList<Log> { state.logs[0], state.logs[2], state.logs[3] }))
        << "payload or level name, ignoring case";
}
