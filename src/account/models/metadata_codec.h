#pragma once

// The free extension map of the account records: a JSON object, compared and
// hashed by content with keys in any order. Null or absence gives an empty
// map; any other kind of value fails the read.

#include "common/json.h"
#include "common/record.h"

namespace kestivo::account {

struct MetadataCodec {
    static Json write(const Json& value) { return value.is_object() ? value : Json::object(); }
    static Json read(const Json& value)
    {
        if (!value.is_object())
            record::fail("expected an object, got " + record::typeOfJson(value).toStdString());
        return value;
    }
};

} // namespace kestivo::account
