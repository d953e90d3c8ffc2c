/*
 * Checks the types that KESTIVO_RECORD generates code for: JSON in both directions, equality,
 * hashing, edited copies and the text form. Sample carries one field for each kind of value and
 * nests Inner both directly and as an optional, while WithRequired adds a key that must be
 * present. Most tests build a record, send it through toJson or fromJson and compare it with ==,
 * so a fault in equality would also blur the JSON tests. The expected strings spell out the
 * defaults and the field order of these structs, so a change to either has to be made in both
 * places.
 */
#include "common/record.h"
#include "enum/enums.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// The name given to KESTIVO_FIELD_AS is used in JSON only: dnsMode is read and written as
// "enhanced-mode", while toString still prints dnsMode.
struct Inner {
    int port = 7890;
    DnsMode dnsMode = DnsMode::fakeIp;
    KESTIVO_RECORD(Inner, KESTIVO_FIELD(port), KESTIVO_FIELD_AS(dnsMode, "enhanced-mode"))
};

// Reading an empty object must give exactly these initializers, because each absent or null key
// falls back to them. An optional has no value by default and is written as null.
struct Sample {
    QString label = QStringLiteral("default");
    std::optional<QString> currentId;
    int count = 0;
    double ratio = 0.5;
    bool enabled = true;
    ProxiesType type = ProxiesType::tab;
    QStringList names;
    OrderedMap<QString, QString> selected;
    OrderedSet<KeyboardModifier> modifiers;
    Inner inner;
    std::optional<Inner> extra;
    // The order of this list is the order of the keys in toJson and of the members in toString.
    KESTIVO_RECORD(Sample, KESTIVO_FIELD(label), KESTIVO_FIELD(currentId), KESTIVO_FIELD(count), KESTIVO_FIELD(ratio),
                   KESTIVO_FIELD(enabled), KESTIVO_FIELD(type), KESTIVO_FIELD(names), KESTIVO_FIELD(selected),
                   KESTIVO_FIELD(modifiers), KESTIVO_FIELD_AS(inner, "inner-config"), KESTIVO_FIELD(extra))
};

// KESTIVO_REQUIRED takes away the fallback to a default: an absent or null id makes fromJson
// throw. The controller next to it is an ordinary field and may be left out.
struct WithRequired {
    QString id;
    ExternalControllerStatus controller = ExternalControllerStatus::close;
    KESTIVO_RECORD(WithRequired, KESTIVO_REQUIRED(id), KESTIVO_FIELD_AS(controller, "external-controller"))
};

// Text that is not valid JSON throws nlohmann's parse_error, which is not a std::invalid_argument.
// A syntax slip in one of the malformed cases therefore fails its test instead of passing as a
// refused record.
Json parse(const char* text)
{
    return Json::parse(text);
}

} // namespace

TEST(Record, EmptyJsonGivesDefaultsAndRoundTrips)
{
    EXPECT_EQ(Sample::fromJson(Json::object()), Sample {});

    // The fields set here are those whose default is empty or absent, so a reader that dropped one
    // of them would give back the default and fail the comparison.
    Sample s;
    s.currentId = QStringLiteral("p1");
    s.names = { QStringLiteral("a"), QStringLiteral("b") };
    s.selected.insert(QStringLiteral("GLOBAL"), QStringLiteral("HK"));
    s.modifiers.insert(KeyboardModifier::control);
    s.extra = Inner { 1080, DnsMode::redirHost };
    EXPECT_EQ(Sample::fromJson(s.toJson()), s);
}

TEST(Record, WritesEveryKeyInDeclarationOrderWithNullForNoValue)
{
    Sample s;
    // "z" goes in before "a" so that insertion order and sorted order differ; a map that sorted
    // its keys would write "a" first.
    s.selected.insert(QStringLiteral("z"), QStringLiteral("1"));
    s.selected.insert(QStringLiteral("a"), QStringLiteral("2"));
    EXPECT_EQ(s.toJson().dump(),
              R"({"label":"default","currentId":null,"count":0,"ratio":0.5,"enabled":true,"type":"tab","names":[],)"
              R"("selected":{"z":"1","a":"2"},"modifiers":[],"inner-config":{"port":7890,"enhanced-mode":"fake-ip"},)"
              R"("extra":null})");
}

TEST(Record, CollectionsCompareByContent)
{
    Sample a, b;
    a.names = { QStringLiteral("x"), QStringLiteral("y") };
    b.names = { QStringLiteral("x"), QStringLiteral("y") };
    EXPECT_EQ(a, b);
    // Equal records must have equal hashes, or a QSet could hold the same record twice.
    EXPECT_EQ(qHash(a, 0), qHash(b, 0));
    b.names = { QStringLiteral("y"), QStringLiteral("x") };
    EXPECT_NE(a, b) << "list order matters";

    // The same two entries and the same two modifiers are inserted in opposite orders. The hash
    // has to ignore that order just as == does, here with a seed other than zero.
    Sample m1, m2;
    m1.selected.insert(QStringLiteral("g1"), QStringLiteral("a"));
    m1.selected.insert(QStringLiteral("g2"), QStringLiteral("b"));
    m2.selected.insert(QStringLiteral("g2"), QStringLiteral("b"));
    m2.selected.insert(QStringLiteral("g1"), QStringLiteral("a"));
    m1.modifiers = { KeyboardModifier::alt, KeyboardModifier::shift };
    m2.modifiers = { KeyboardModifier::shift, KeyboardModifier::alt };
    EXPECT_EQ(m1, m2) << "map and set order does not";
    EXPECT_EQ(qHash(m1, 7), qHash(m2, 7));

    m2.selected.insert(QStringLiteral("g1"), QStringLiteral("c"));
    EXPECT_NE(m1, m2);

    // By now m1 maps g1 to "a" and m2 maps it to "c", while a has names and no selection, so the
    // three are distinct.
    QSet<Sample> set { m1, m2, a };
    EXPECT_EQ(set.size(), 3);
}

TEST(Record, CopyWithTellsNotGivenFromNull)
{
    Sample s;
    s.currentId = QStringLiteral("p1");
    s.count = 3;

    // The callback edits a copy that starts with all the values of the source. A field it does not
    // touch is kept, so without a callback the result equals s.
    EXPECT_EQ(s.copyWith(), s);
    const auto changed = s.copyWith([](Sample& c) { c.count = 4; });
    EXPECT_EQ(changed.count, 4);
    EXPECT_EQ(changed.currentId, QStringLiteral("p1")) << "a field not given keeps its value";
    EXPECT_EQ(s.count, 3) << "the source is unchanged";

    // Clearing the optional inside the callback is how a caller asks for null. It cannot be
    // confused with leaving the field alone, which kept "p1" above.
    const auto cleared = s.copyWith([](Sample& c) { c.currentId.reset(); });
    EXPECT_FALSE(cleared.currentId.has_value());
}

TEST(Record, TextForm)
{
    WithRequired r { QStringLiteral("a1"), ExternalControllerStatus::open };
    // The text form uses member names and qualified enumerators, so it shows controller and
    // ExternalControllerStatus.open where the JSON has "external-controller" and an address.
    EXPECT_EQ(r.toString(), QStringLiteral("WithRequired(id: a1, controller: ExternalControllerStatus.open)"));

    Sample s;
    s.names = { QStringLiteral("a"), QStringLiteral("b") };
    s.selected.insert(QStringLiteral("k"), QStringLiteral("v"));
    s.modifiers.insert(KeyboardModifier::alt);
    EXPECT_EQ(s.toString(),
              QStringLiteral("Sample(label: default, currentId: null, count: 0, ratio: 0.5, enabled: true, "
                             "type: ProxiesType.tab, names: [a, b], selected: {k: v}, "
                             "modifiers: {KeyboardModifier.alt}, "
                             "inner: Inner(port: 7890, dnsMode: DnsMode.fakeIp), extra: null)"));
}

TEST(Record, ReadingRules)
{
    // Unknown keys are ignored; null takes the default.
    const auto s = Sample::fromJson(parse(R"({"unknown": 1, "label": null, "count": 3.9, "ratio": 2})"));
    // Null for a field that is not optional counts as absent. The fraction of 3.9 is cut off
    // towards zero, so -3.9 below gives -3 and not -4, and the whole number 2 is accepted for a
    // double.
    EXPECT_EQ(s.label, QStringLiteral("default"));
    EXPECT_EQ(s.count, 3);
    EXPECT_DOUBLE_EQ(s.ratio, 2.0);
    EXPECT_EQ(Sample::fromJson(parse(R"({"count": -3.9})")).count, -3);

    // A set collapses repeated members.
    EXPECT_EQ(Sample::fromJson(parse(R"({"modifiers": ["alt", "alt"]})")).modifiers.size(), 1);

    // A nested record takes its own defaults for its absent keys.
    EXPECT_EQ(Sample::fromJson(parse(R"({"inner-config": {"port": 1}})")).inner, (Inner { 1, DnsMode::fakeIp }));

    // Enumerations read only their JSON names.
    EXPECT_EQ(Inner::fromJson(parse(R"({"enhanced-mode": "redir-host"})")).dnsMode, DnsMode::redirHost);
    EXPECT_EQ(WithRequired::fromJson(parse(R"({"id": "x", "external-controller": ""})")).controller,
              ExternalControllerStatus::close);
    EXPECT_EQ(WithRequired::fromJson(parse(R"({"id": "x", "external-controller": "127.0.0.1:9090"})")).controller,
              ExternalControllerStatus::open);
}

TEST(Record, MalformedInputFailsTheWholeRead)
{
    // Only an absent or null key falls back to a default. A value of the wrong kind or out of
    // range throws, even deep inside a list, map or nested record, so no half-read record comes
    // back.
    const char* cases[] = {
        R"({"type": "Tab"})", // not a JSON name
        R"({"inner-config": {"enhanced-mode": "fakeIp"}})", // member name is not the JSON name
        R"({"enabled": "yes"})", // text where a boolean is expected
        R"({"enabled": 1})", // number where a boolean is expected
        R"({"count": "3"})", // text where a number is expected
        R"({"names": ["a", 1]})", // list element of the wrong kind
        R"({"selected": {"a": true}})", // map value of the wrong kind
        R"({"inner-config": "x"})", // text where an object is expected
        R"({"count": 1e300})", // out of range for an integer
        R"([])", // not an object at all
    };
    for (const char* text : cases)
        EXPECT_THROW(Sample::fromJson(parse(text)), std::invalid_argument) << text;

    EXPECT_THROW(WithRequired::fromJson(parse(R"({})")), std::invalid_argument) << "required id";
    EXPECT_THROW(WithRequired::fromJson(parse(R"({"id": null})")), std::invalid_argument) << "required id";
    EXPECT_THROW(WithRequired::fromJson(parse(R"({"id": "x", "external-controller": "0.0.0.0:9090"})")),
                 std::invalid_argument);
}

TEST(Record, WorksWithNlohmannConversions)
{
    // Converting the list goes through nlohmann's own container conversions, which must find the
    // record's functions for each element and use the same JSON keys.
    QList<Inner> list { { 1, DnsMode::normal }, { 2, DnsMode::hosts } };
    Json j = list;
    EXPECT_EQ(j.dump(), R"([{"port":1,"enhanced-mode":"normal"},{"port":2,"enhanced-mode":"hosts"}])");
    EXPECT_EQ(j.get<QList<Inner>>(), list);
}
