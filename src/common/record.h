/*
 * Gives plain structs equality, hashing, copying, a text form and JSON reading and writing, all
 * driven by one tuple of field descriptors. The macros at the end put recordName() and
 * recordFields() into a struct, with thin functions that forward to recordEqual, recordHash,
 * recordText, writeRecord and readRecord. Those walk the tuple with std::apply and hand each
 * member to a per-type function such as toJsonValue, fromJsonValue, textOf, hashOf or valueEqual.
 * The per-type functions choose a branch at compile time and call themselves for optionals,
 * elements and nested records, so the order of their branches matters.
 */
#pragma once

// Immutable value records.
//
// A record is a plain struct whose fields carry their defaults as member
// initialisers, followed by one KESTIVO_RECORD line that lists the fields in
// declaration order:
//
//   struct Tun {
//       bool enable = false;
//       TunStack stack = TunStack::mixed;
//       std::optional<QString> device;
//       QStringList dnsHijack;
//       KESTIVO_RECORD(Tun, KESTIVO_FIELD(enable), KESTIVO_FIELD(stack),
//                      KESTIVO_FIELD(device), KESTIVO_FIELD_AS(dnsHijack, "dns-hijack"))
//   };
//
// and it gets:
//   - value equality (collections by content; maps and sets ignore order) and qHash;
//   - copyWith(fn): a copy changed by fn. A field fn leaves alone keeps its value;
//     `c.device.reset()` clears a nullable field, so "not given" and "given as
//     null" stay apart;
//   - toString(): "Tun(enable: false, stack: TunStack.mixed, device: null, dnsHijack: [])";
//   - toJson()/fromJson(): one key per field in declaration order, null for an
//     empty optional; reading ignores unknown keys, takes the default for an
//     absent or null key and throws std::invalid_argument on a required field
//     that is missing or on a value of the wrong JSON kind. Integers accept any
//     number and keep the integer part.
//
// Records are values: a copy never shares mutable state with its source, so no
// holder can change another holder's record. Pass them by const reference.
//
// A field that needs another JSON form names a codec: a type with
//   static Json write(const T&);  static T read(const Json&);
// via KESTIVO_FIELD_CODEC(name, "key", Codec); common codecs are in
// common/record_codecs.h.
//
// Further field kinds:
//   - Json: any JSON value, kept as it is; equal and hashed by content, with
//     object keys in any order;
//   - std::chrono durations: written as the integer count of their unit;
//   - any type with a QString toString() const, operator== and qHash (for
//     example DateTime, Identity): text form and hash through those.
// KESTIVO_REQUIRED_HIDDEN(f) marks a secret that the text form leaves out.
// KESTIVO_VALUE_RECORD(Type, ...) gives everything but the JSON form, for
// records that are never stored or sent.

#include "common/enum_traits.h"
#include "common/json.h"
#include "common/ordered_map.h"

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace kestivo::record {

// An empty tag: writeRecord and readRecord compare a field's codec type with it to choose the
// plain conversions, so it needs no write or read.
struct DefaultCodec { };

// Describes one member of Owner without holding a value. The codec is carried only as a type, so
// choosing it costs nothing at run time.
template <typename Owner, typename M, typename Codec = DefaultCodec> struct Field {
    using Type = M;
    using CodecType = Codec;
    // The C++ member name, used by the text form and in error messages; the JSON functions look
    // fields up by key instead.
    std::string_view name;
    std::string_view key;
    // A pointer to member, so one descriptor serves every instance: record.*(member) gives the
    // value.
    M Owner::*member;
    // Looked at only while reading JSON. A null counts as missing there, even when the member is
    // an optional.
    bool required;
    // Looked at only by recordText. The value still takes part in JSON, equality and hash.
    bool hidden;
};

// Codec stands first among the template parameters so that a macro can name it alone, while Owner
// and M are deduced from the member pointer.
template <typename Codec = DefaultCodec, typename Owner, typename M>
constexpr Field<Owner, M, Codec> field(std::string_view name, std::string_view key, M Owner::*member,
                                       bool required = false, bool hidden = false)
{
    return { name, key, member, required, hidden };
}

// Tests only for the two static functions, so a KESTIVO_VALUE_RECORD type matches too. Such a type
// has no toJson(), so a KESTIVO_RECORD that holds one needs a codec for that field in order to
// compile.
template <typename T>
concept Record = requires
{
    T::recordName();
    T::recordFields();
};

// These traits match the exact templates listed: a class derived from QList, for example, is not a
// list here and falls through to a later branch.
template <typename T> struct IsOptional : std::false_type { };
template <typename T> struct IsOptional<std::optional<T>> : std::true_type { };
template <typename T> struct IsList : std::false_type { };
template <typename T> struct IsList<QList<T>> : std::true_type { };
template <typename T> struct IsSet : std::false_type { };
template <typename T> struct IsSet<QSet<T>> : std::true_type { };
template <typename T> struct IsSet<OrderedSet<T>> : std::true_type { };
// Only maps keyed by QString count, because the keys become JSON object keys unchanged.
template <typename T> struct IsMap : std::false_type { };
template <typename V> struct IsMap<QMap<QString, V>> : std::true_type { };
template <typename V> struct IsMap<OrderedMap<QString, V>> : std::true_type { };
template <typename T> struct IsDuration : std::false_type { };
template <typename R, typename P> struct IsDuration<std::chrono::duration<R, P>> : std::true_type { };

// Lets textOf accept a class that brings its own toString() without that class being a record.
template <typename T>
concept HasText = requires(const T& v)
{
    {
        v.toString()
        } -> std::convertible_to<QString>;
};

// Being noreturn, it can stand as a guard in the readers below: the code after a failed check
// never runs.
[[noreturn]] void fail(const std::string& message);
QString numberText(double value);
/// "H:MM:SS.mmmmmm" of a duration in microseconds.
QString durationText(long long microseconds);
QString typeOfJson(const Json& j);
/// Deep equality of JSON values: objects as sets of key-value pairs (key order
/// does not matter), arrays element by element in order.
bool jsonEqual(const Json& a, const Json& b);
/// A hash that agrees with jsonEqual.
size_t jsonHash(const Json& j, size_t seed);

// ---- JSON writing ----------------------------------------------------------

template <typename T> Json toJsonValue(const T& value);

// Calls fn(key, value) for each entry in the map's own order, hiding the difference between maps
// that offer entries() and maps with Qt iterators.
template <typename M> void forEachMapEntry(const M& map, auto&& fn)
{
    if constexpr (requires { map.entries(); }) {
        for (const auto& [k, v] : map.entries())
            fn(k, v);
    } else {
        // A range-for over a QMap yields values without their keys, so this loop uses the
        // iterator's key() and value().
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            fn(it.key(), it.value());
    }
}

// Turns a value into JSON by unwrapping it layer by layer: an optional list holding 1 and 2 takes
// the optional branch, then the list branch, then the last branch twice, and gives [1,2].
template <typename T> Json toJsonValue(const T& value)
{
    if constexpr (IsOptional<T>::value) {
        return value ? toJsonValue(*value) : Json(nullptr);
    } else if constexpr (Record<T>) {
        return value.toJson();
    } else if constexpr (IsList<T>::value || IsSet<T>::value) {
        // Starting from an explicit array makes an empty list write as [] and not as null, which a
        // default Json would be.
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(toJsonValue(element));
        return array;
    } else if constexpr (IsMap<T>::value) {
        // A map's keys are distinct: appending them skips the ordered object's
        // search of every key before, which makes writing a map quadratic.
        Json object = Json::object();
        auto& members = object.get_ref<Json::object_t&>();
        // The ordered object keeps its members in a vector, so the space can be claimed once up
        // front. The loop then appends with no check for a repeated key.
        members.reserve(size_t(value.size()));
        forEachMapEntry(
            value, [&](const QString& k, const auto& v) { members.emplace_back(k.toStdString(), toJsonValue(v)); });
        return object;
    } else if constexpr (IsDuration<T>::value) {
        // The unit is not written: 90 seconds and 90 milliseconds both give 90. Changing a field's
        // duration type therefore changes the meaning of documents already stored. A fractional
        // count loses its fraction.
        return Json(static_cast<long long>(value.count()));
    } else {
        // Booleans, numbers, text, enumerations and Json itself end here and rely on the
        // conversions Json has for them.
        return Json(value);
    }
}

// ---- JSON reading ----------------------------------------------------------

template <typename T> T fromJsonValue(const Json& j);

// The counterpart of toJsonValue. It returns a complete value or throws; a single bad element
// inside a container fails the whole container.
template <typename T> T fromJsonValue(const Json& j)
{
    // Only an optional takes null. A list of optionals may hold nulls, while a null in a list of
    // integers fails as the wrong kind.
    if constexpr (IsOptional<T>::value) {
        if (j.is_null())
            return std::nullopt;
        return fromJsonValue<typename T::value_type>(j);
    } else if constexpr (Record<T>) {
        return T::fromJson(j);
    } else if constexpr (std::is_same_v<T, Json>) {
        return j;
    } else if constexpr (IsDuration<T>::value) {
        // Follows the integer rule below, so 2.9 reads as 2 units and a text is refused.
        return T(fromJsonValue<long long>(j));
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool has to be tested before the integral branch, since std::is_integral_v<bool> is true
        // as well. As a result 0 and 1 are refused here; a field that takes them needs a codec.
        if (!j.is_boolean())
            fail("expected a boolean, got " + typeOfJson(j).toStdString());
        return j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!j.is_number())
            fail("expected a number, got " + typeOfJson(j).toStdString());
        // Json keeps a number as a float, an unsigned or a signed integer, and each form needs its
        // own range check against T.
        if (j.is_number_float()) {
            // The fraction goes before the range test: for a 32-bit int, 2147483647.9 becomes
            // 2147483647 and is accepted, while 2147483648.0 fails.
            const double truncated = std::trunc(j.get<double>());
            // Written as a negated "inside the range" because every comparison with NaN is false:
            // NaN thus fails here, where a test for "outside the range" would let it through.
            if (!(truncated >= double(std::numeric_limits<T>::min())
                  && truncated <= double(std::numeric_limits<T>::max())))
                fail("number out of range");
            return static_cast<T>(truncated);
        }
        // Handled before the signed case, since a value above the largest long long would not
        // survive being read as one. For an 8-bit signed T, 300 is above 127 and fails.
        if (j.is_number_unsigned()) {
            const auto v = j.get<unsigned long long>();
            if (v > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
                fail("number out of range");
            return static_cast<T>(v);
        }
        const auto v = j.get<long long>();
        // For an unsigned T the minimum is 0, so -1 fails at the first test. The upper bound is
        // compared as unsigned so that it also holds for the widest unsigned T, and v > 0 keeps a
        // negative v from turning into a huge number in that cast.
        if (v < static_cast<long long>(std::numeric_limits<T>::min())
            || (v > 0
                && static_cast<unsigned long long>(v) > static_cast<unsigned long long>(std::numeric_limits<T>::max())))
            fail("number out of range");
        return static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        // A JSON integer is a number too, so 3 reads as 3.0.
        if (!j.is_number())
            fail("expected a number, got " + typeOfJson(j).toStdString());
        return j.get<T>();
    } else if constexpr (std::is_same_v<T, QString>) {
        // No conversion from other kinds: a number is refused, and a field that must take both
        // needs a codec such as TextFormCodec.
        if (!j.is_string())
            fail("expected a text, got " + typeOfJson(j).toStdString());
        return j.get<QString>();
    } else if constexpr (KestivoEnum<T>) {
        // from_json fills its argument by reference, so the value is initialised before the call.
        T value {};
        from_json(j, value);
        return value;
    } else if constexpr (IsList<T>::value || IsSet<T>::value) {
        if (!j.is_array())
            fail("expected a list, got " + typeOfJson(j).toStdString());
        T out;
        for (const auto& element : j) {
            // A set's element type is taken from its iterator, which works for both set types.
            // With a QSet, repeated elements collapse: [1,1,2] gives two members.
            if constexpr (IsList<T>::value)
                out.append(fromJsonValue<typename T::value_type>(element));
            else
                out.insert(fromJsonValue<std::remove_cvref_t<decltype(*out.begin())>>(element));
        }
        return out;
    } else if constexpr (IsMap<T>::value) {
        if (!j.is_object())
            fail("expected an object, got " + typeOfJson(j).toStdString());
        T out;
        // V comes from the return type of out.value(); inside decltype the call is never made, so
        // it looks nothing up and adds no entry.
        for (auto it = j.begin(); it != j.end(); ++it) {
            using V = std::remove_cvref_t<decltype(out.value(QString()))>;
            out.insert(QString::fromStdString(it.key()), fromJsonValue<V>(it.value()));
        }
        return out;
    } else {
        // Types not covered above go through the JSON library's own conversion. What it throws
        // gains the field's name in readRecord, like a failure from fail().
        return j.get<T>();
    }
}

// ---- text form ------------------------------------------------------------

template <typename T> QString textOf(const T& value)
{
    // The text form is for reading by people and cannot be parsed back: an optional text holding
    // "null" looks the same as an empty one.
    if constexpr (IsOptional<T>::value) {
        return value ? textOf(*value) : QStringLiteral("null");
    } else if constexpr (Record<T> || HasText<T>) {
        // Nested records print through their own toString(), so the fields they hide stay out of
        // the outer record's text as well.
        return value.toString();
    } else if constexpr (std::is_same_v<T, QString>) {
        // Added without quotes or escapes: a list with the one text "a, b" prints like a list of
        // "a" and "b".
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        // Tested before the integral branch, which would print 1 or 0.
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_integral_v<T>) {
        return QString::number(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return numberText(double(value));
    } else if constexpr (KestivoEnum<T>) {
        return enumText(value);
    } else if constexpr (std::is_same_v<T, Json>) {
        return QString::fromStdString(value.dump());
    } else if constexpr (IsDuration<T>::value) {
        // Converting to microseconds first makes the text independent of the unit: 90 seconds and
        // 90000 milliseconds print alike. Finer parts are cut off, so 1500 nanoseconds count as 1
        // microsecond.
        return durationText(std::chrono::duration_cast<std::chrono::microseconds>(value).count());
    } else if constexpr (IsList<T>::value || IsSet<T>::value) {
        QStringList parts;
        for (const auto& element : value)
            parts.append(textOf(element));
        // Elements appear in the container's iteration order. For a QSet that order is not fixed,
        // so equal records can print differently; compare records with ==, not by their text.
        const bool list = IsList<T>::value;
        return (list ? QStringLiteral("[") : QStringLiteral("{")) + parts.join(QStringLiteral(", "))
            + (list ? QStringLiteral("]") : QStringLiteral("}"));
    } else if constexpr (IsMap<T>::value) {
        QStringList parts;
        forEachMapEntry(value,
                        [&](const QString& k, const auto& v) { parts.append(k + QStringLiteral(": ") + textOf(v)); });
        return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
    } else {
        // The condition depends on T, so it fails only when this branch is really chosen for some
        // type; a plain false could stop the build for every type.
        static_assert(sizeof(T) == 0, "no text form for this field type");
    }
}

// ---- hash -------------------------------------------------------------------

template <typename T> size_t hashOf(const T& value, size_t seed);
// Declared ahead because hashOf and recordHash call each other for nested records.
template <Record T> size_t recordHash(const T& record, size_t seed);

// Must agree with valueEqual: values that compare equal have to give the same hash for the same
// seed, or lookups in a QHash or QSet miss them. A change to one of the two needs a matching look
// at the other.
template <typename T> size_t hashOf(const T& value, size_t seed)
{
    if constexpr (IsOptional<T>::value) {
        // The seed is altered for a held value, so an optional holding 0 and an empty one do not
        // both come down to qHash(0, seed).
        return value ? hashOf(*value, seed ^ 0x9e3779b9u) : ::qHash(0, seed);
    } else if constexpr (Record<T>) {
        return recordHash(value, seed);
    } else if constexpr (std::is_same_v<T, Json>) {
        return jsonHash(value, seed);
    } else if constexpr (IsDuration<T>::value) {
        // The unit takes no part. This does no harm within a record, where a field has one fixed
        // duration type.
        return ::qHash(static_cast<long long>(value.count()), seed);
    } else if constexpr (IsList<T>::value) {
        // Each element is hashed with a seed made from the result so far, so order counts. From
        // seed 0 the first element gets seed 17; if it hashes to a, the second gets a * 31 + 17.
        // An empty list returns the seed itself.
        size_t h = seed;
        for (const auto& element : value)
            h = hashOf(element, h * 31 + 17);
        return h;
    } else if constexpr (IsSet<T>::value) {
        // Equal sets may iterate in different orders, so every element gets the same seed and the
        // results are added, which is the same in any order. Chaining as for lists would break the
        // match with equality.
        size_t h = 0;
        for (const auto& element : value)
            h += hashOf(element, seed);
        return h ^ seed;
    } else if constexpr (IsMap<T>::value) {
        size_t h = 0;
        // The key's hash is the seed for its value, which ties the two together: {a: 1, b: 2} and
        // {a: 2, b: 1} get different sums, barring collisions. Adding keeps the result independent
        // of entry order.
        forEachMapEntry(value, [&](const QString& k, const auto& v) { h += hashOf(v, ::qHash(k, seed)); });
        return h ^ seed;
    } else {
        using ::qHash;
        // The using line makes Qt's global overloads visible beside those found in the value's own
        // namespace; without it the overloads for built-in types could be hidden by a qHash in a
        // nearer scope.
        return qHash(value, seed);
    }
}

// ---- equality ---------------------------------------------------------------

template <typename T> bool valueEqual(const T& a, const T& b)
{
    // Optionals are opened here instead of being compared with ==, so that a Json inside one still
    // reaches jsonEqual.
    if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value())
            return false;
        // Both sides are known to agree on having a value, so an empty a means that both are empty
        // and therefore equal.
        return !a || valueEqual(*a, *b);
    } else if constexpr (std::is_same_v<T, Json>) {
        return jsonEqual(a, b);
    } else {
        return a == b;
    }
}

// Compares field by field in the listed order and stops at the first difference. Hidden fields
// count, and a record with no fields equals any other of its type.
template <Record T> bool recordEqual(const T& a, const T& b)
{
    return std::apply(
        [&](const auto&... fields) { return (valueEqual(a.*(fields.member), b.*(fields.member)) && ...); },
        T::recordFields());
}

// ---- whole records ----------------------------------------------------------

template <Record T> Json writeRecord(const T& record)
{
    // Starting as an object makes a record without fields write {} and not null. The fields are
    // then assigned from left to right, which gives the key order. Keys must be distinct within a
    // record: a second field with the same key would overwrite the first.
    Json object = Json::object();
    std::apply(
        [&](const auto&... fields) {
            ((object[std::string(fields.key)] =
                  [&](const auto& f) {
                      using F = std::remove_cvref_t<decltype(f)>;
                      // The choice is made per field at compile time, so a member with a codec
                      // need not be a type that toJsonValue can handle.
                      if constexpr (std::is_same_v<typename F::CodecType, DefaultCodec>)
                          return toJsonValue(record.*(f.member));
                      else
                          return F::CodecType::write(record.*(f.member));
                  }(fields)),
             ...);
        },
        T::recordFields());
    return object;
}

// Starts from a default record and overwrites the fields that the object supplies. It throws at
// the first bad field in listed order, so a caller never receives a half-read record.
template <Record T> T readRecord(const Json& j)
{
    if (!j.is_object())
        fail(std::string(T::recordName()) + ": expected an object, got " + typeOfJson(j).toStdString());
    // T must be default constructible; the member initialisers run here and supply the values for
    // keys that are absent.
    T record {};
    std::apply(
        [&](const auto&... fields) {
            (
                [&](const auto& f) {
                    using F = std::remove_cvref_t<decltype(f)>;
                    // The search goes from field to key and the object's own keys are never
                    // walked, which is why unknown ones pass unnoticed.
                    auto it = j.find(std::string(f.key));
                    // Null is dealt with before any codec runs, so a codec's read never sees a
                    // null that is the field's own value.
                    if (it == j.end() || it->is_null()) {
                        if (f.required)
                            fail(std::string(T::recordName()) + "." + std::string(f.name) + " is required");
                        // Leaves only the lambda for this field; the fold carries on with the next
                        // one.
                        return;
                    }
                    // Each level puts its record and field in front of the message, so a failure
                    // deep inside reads as a path, for example "Outer.inner: Inner.count: expected
                    // a number, got ...".
                    try {
                        if constexpr (std::is_same_v<typename F::CodecType, DefaultCodec>)
                            record.*(f.member) = fromJsonValue<typename F::Type>(*it);
                        else
                            record.*(f.member) = F::CodecType::read(*it);
                    } catch (const std::exception& e) {
                        fail(std::string(T::recordName()) + "." + std::string(f.name) + ": " + e.what());
                    }
                }(fields),
                ...);
        },
        T::recordFields());
    return record;
}

// Prints the member values themselves: codecs and JSON keys play no part in the text.
template <Record T> QString recordText(const T& record)
{
    // Filled by a fold in which a hidden field yields void(), giving both arms of the conditional
    // the same type and adding neither name nor value.
    QStringList parts;
    std::apply(
        [&](const auto&... fields) {
            ((fields.hidden ? void()
                            : parts.append(QString::fromLatin1(fields.name.data(), fields.name.size())
                                           + QStringLiteral(": ") + textOf(record.*(fields.member)))),
             ...);
        },
        T::recordFields());
    const auto name = T::recordName();
    return QString::fromLatin1(name.data(), name.size()) + QLatin1Char('(') + parts.join(QStringLiteral(", "))
        + QLatin1Char(')');
}

// Covers the same fields as recordEqual, hidden ones included. Each result seeds the next field,
// so swapping the values of two like-typed fields changes the hash.
template <Record T> size_t recordHash(const T& record, size_t seed)
{
    // Mixing in the type's name keeps two record types with the same field values from hashing
    // alike.
    size_t h = ::qHash(QLatin1String(T::recordName().data(), T::recordName().size()), seed);
    std::apply([&](const auto&... fields) { ((h = hashOf(record.*(fields.member), h * 31 + 7)), ...); },
               T::recordFields());
    return h;
}

} // namespace kestivo::record

// The field macros rely on the alias Self, which KESTIVO_VALUE_RECORD defines, so they work only
// inside its argument list.
#define KESTIVO_FIELD(f) ::kestivo::record::field(#f, #f, &Self::f)
// Needed when the JSON key cannot be a C++ name, such as one with a hyphen.
#define KESTIVO_FIELD_AS(f, key) ::kestivo::record::field(#f, key, &Self::f)
#define KESTIVO_REQUIRED(f) ::kestivo::record::field(#f, #f, &Self::f, true)
#define KESTIVO_REQUIRED_AS(f, key) ::kestivo::record::field(#f, key, &Self::f, true)
// Hides the value from toString() only; toJson() still writes it in full.
#define KESTIVO_REQUIRED_HIDDEN(f) ::kestivo::record::field(#f, #f, &Self::f, true, true)
// The codec must be a single macro argument: one with a comma in its template list, such as
// UnixTimeCodec<T, false>, would be split by the preprocessor and needs an alias first.
#define KESTIVO_FIELD_CODEC(f, key, Codec) ::kestivo::record::field<Codec>(#f, key, &Self::f)
#define KESTIVO_REQUIRED_CODEC(f, key, Codec) ::kestivo::record::field<Codec>(#f, key, &Self::f, true)
#define KESTIVO_REQUIRED_HIDDEN_CODEC(f, key, Codec) ::kestivo::record::field<Codec>(#f, key, &Self::f, true, true)

// The argument list is the single source for what a record consists of. A member left out of it is
// still copied by copyWith, but equality, hash and text ignore it. The list's order also sets the
// order of the text and of the hash chain. The functions take the access level in force where the
// macro stands, so place it in a public part. The friends are found through the argument's type,
// which is how Qt's containers reach == and qHash.
#define KESTIVO_VALUE_RECORD(Type, ...)                                                                                \
    using Self = Type;                                                                                                 \
    static constexpr std::string_view recordName()                                                                     \
    {                                                                                                                  \
        return #Type;                                                                                                  \
    }                                                                                                                  \
    static constexpr auto recordFields()                                                                               \
    {                                                                                                                  \
        return std::make_tuple(__VA_ARGS__);                                                                           \
    }                                                                                                                  \
    friend bool operator==(const Type& a, const Type& b)                                                               \
    {                                                                                                                  \
        return ::kestivo::record::recordEqual(a, b);                                                                   \
    }                                                                                                                  \
    template <typename Change> [[nodiscard]] Type copyWith(Change&& change) const                                      \
    {                                                                                                                  \
        Type copy = *this;                                                                                             \
        change(copy);                                                                                                  \
        return copy;                                                                                                   \
    }                                                                                                                  \
    [[nodiscard]] Type copyWith() const                                                                                \
    {                                                                                                                  \
        return *this;                                                                                                  \
    }                                                                                                                  \
    QString toString() const                                                                                           \
    {                                                                                                                  \
        return ::kestivo::record::recordText(*this);                                                                   \
    }                                                                                                                  \
    friend size_t qHash(const Type& r, size_t seed)                                                                    \
    {                                                                                                                  \
        return ::kestivo::record::recordHash(r, seed);                                                                 \
    }                                                                                                                  \
    friend std::ostream& operator<<(std::ostream& os, const Type& r)                                                   \
    {                                                                                                                  \
        return os << r.toString().toStdString();                                                                       \
    }

// Adds the JSON side; every listed field must be convertible by the plain rules or name a codec.
// The friends to_json and from_json let Json's own conversions accept the type, as in
// j.get<Type>(). from_json assigns only after fromJson has succeeded, so a failed read leaves the
// target unchanged.
#define KESTIVO_RECORD(Type, ...)                                                                                      \
    KESTIVO_VALUE_RECORD(Type, __VA_ARGS__)                                                                            \
    ::kestivo::Json toJson() const                                                                                     \
    {                                                                                                                  \
        return ::kestivo::record::writeRecord(*this);                                                                  \
    }                                                                                                                  \
    static Type fromJson(const ::kestivo::Json& j)                                                                     \
    {                                                                                                                  \
        return ::kestivo::record::readRecord<Type>(j);                                                                 \
    }                                                                                                                  \
    friend void to_json(::kestivo::Json& j, const Type& r)                                                             \
    {                                                                                                                  \
        j = r.toJson();                                                                                                \
    }                                                                                                                  \
    friend void from_json(const ::kestivo::Json& j, Type& r)                                                           \
    {                                                                                                                  \
        r = Type::fromJson(j);                                                                                         \
    }
