#pragma once

// Codecs shared by records whose JSON departs from the plain rules.

#include "common/date_time.h"
#include "common/loose_number.h"
#include "common/record.h"

namespace kestivo::record {

/// A nested record that must be a JSON object, but whose content never fails
/// the outer read: anything unreadable inside gives the record's defaults, so
/// one bad setting cannot lose the document that holds it.
template <typename T> struct SafeRecordCodec {
    static Json write(const T& value) { return value.toJson(); }
    static T read(const Json& j)
    {
        if (!j.is_object())
            fail(std::string(T::recordName()) + ": expected an object, got " + typeOfJson(j).toStdString());
        try {
            return T::fromJson(j);
        } catch (const std::exception&) {
            return T {};
        }
    }
};

/// An enumeration whose unknown names read as a fallback member instead of
/// failing; a value that is not a text still fails.
template <KestivoEnum E, E Fallback> struct FallbackEnumCodec {
    static Json write(E value) { return Json(enumJsonName(value)); }
    static E read(const Json& j)
    {
        if (!j.is_string())
            fail("expected a text, got " + typeOfJson(j).toStdString());
        return enumFromJsonName<E>(j.get<QString>()).value_or(Fallback);
    }
};

/// A number kept as given: an integer stays an integer and a real a real.
struct JsonNumberCodec {
    static Json write(const Json& value) { return value; }
    static Json read(const Json& j)
    {
        if (!j.is_number())
            fail("expected a number, got " + typeOfJson(j).toStdString());
        return j;
    }
};

namespace detail {
template <typename T> struct Inner {
    using type = T;
};
template <typename T> struct Inner<std::optional<T>> {
    using type = T;
};
/// The value as T, or T's empty value (none, 0, false) when there is none.
template <typename T, typename V> T orEmpty(const std::optional<V>& value)
{
    if (!value)
        return T {};
    return T(static_cast<typename Inner<T>::type>(*value));
}
} // namespace detail

/// An integer read tolerantly (parseInt): a number truncated, a decimal text
/// parsed; anything unreadable gives none (or 0 for a plain integer field).
template <typename T> struct LooseIntCodec {
    static Json write(const T& value) { return toJsonValue(value); }
    static T read(const Json& j) { return detail::orEmpty<T>(parseInt(j)); }
};

/// The id of a record: a whole number, as the plain integer rule reads it,
/// except that a fraction fails instead of being cut off: truncated, an id of
/// 1.5 would name record 1.
template <typename T = qint64> struct WholeIdCodec {
    static Json write(const T& value) { return toJsonValue(value); }
    static T read(const Json& j)
    {
        if (j.is_number_float()) {
            const double value = j.get<double>();
            if (std::isfinite(value) && value != std::trunc(value))
                fail("expected a whole number, got " + j.dump());
        }
        return fromJsonValue<T>(j);
    }
};

/// A real read tolerantly (parseDouble); unreadable gives none (or 0).
template <typename T> struct LooseRealCodec {
    static Json write(const T& value) { return toJsonValue(value); }
    static T read(const Json& j) { return detail::orEmpty<T>(parseDouble(j)); }
};

/// An amount in hundredths (cents) kept as an integer: a number or a decimal
/// text rounded half away from zero; anything else gives none (or 0).
template <typename T> struct CentsCodec {
    static Json write(const T& value) { return toJsonValue(value); }
    static T read(const Json& j) { return detail::orEmpty<T>(parseCents(j)); }
};

/// A local date-time that travels as whole Unix seconds. Loose: the seconds
/// are read tolerantly and anything unreadable gives none; strict: the value
/// must be a number.
template <typename T, bool Loose = true> struct UnixTimeCodec {
    static Json write(const T& value)
    {
        if constexpr (std::is_same_v<T, DateTime>)
            return Json(toUnixTimestamp(value));
        else
            return value ? Json(toUnixTimestamp(*value)) : Json(nullptr);
    }
    static T read(const Json& j)
    {
        if constexpr (!Loose) {
            if (!j.is_number())
                fail("expected a number of seconds, got " + typeOfJson(j).toStdString());
        }
        return detail::orEmpty<T>(fromLooseUnix(j));
    }
};

/// A flag that panels send as 1/0 or as a boolean: a boolean as it is, an
/// integer true only for 1, anything else false. Written as 1/0 or as a boolean.
template <typename T = bool, bool WriteAsInt = true> struct IntFlagCodec {
    static Json write(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return WriteAsInt ? Json(value ? 1 : 0) : Json(value);
        else
            return value ? IntFlagCodec<bool, WriteAsInt>::write(*value) : Json(nullptr);
    }
    static bool flag(const Json& j)
    {
        if (j.is_boolean())
            return j.get<bool>();
        if (j.is_number_integer() || j.is_number_unsigned())
            return parseInt(j) == 1;
        return false;
    }
    static T read(const Json& j) { return T(flag(j)); }
};

/// A flag that must be a JSON boolean, written as 1/0.
struct BoolAsIntCodec {
    static Json write(bool value) { return Json(value ? 1 : 0); }
    static bool read(const Json& j)
    {
        if (!j.is_boolean())
            fail("expected a boolean, got " + typeOfJson(j).toStdString());
        return j.get<bool>();
    }
};

/// As IntFlagCodec, and a text reads as its integer (true only for 1) or as
/// the word "true" in any letter case. Written as 1/0.
struct TextFlagCodec {
    static Json write(bool value) { return Json(value ? 1 : 0); }
    static bool read(const Json& j)
    {
        if (j.is_string()) {
            const QString text = j.get<QString>();
            bool ok = false;
            const qint64 number = text.toLongLong(&ok, 10);
            return ok ? number == 1 : text.toLower() == QLatin1String("true");
        }
        return IntFlagCodec<bool>::flag(j);
    }
};

/// A text that panels may send as a number: text unchanged, anything else as
/// its compact JSON form.
struct TextFormCodec {
    static Json write(const std::optional<QString>& value) { return toJsonValue(value); }
    static std::optional<QString> read(const Json& j)
    {
        if (j.is_string())
            return j.get<QString>();
        return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
};

} // namespace kestivo::record
