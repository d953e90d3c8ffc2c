#pragma once

// Codecs shared by records whose JSON departs from the plain rules.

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

} // namespace kestivo::record
