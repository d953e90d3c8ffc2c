#pragma once

// One JSON type for the whole client: nlohmann's ordered_json keeps keys in
// insertion order, which several outputs (the core document, stored records)
// depend on. QString converts through UTF-8. Text from outside the process is
// read with readJson (common/json_reader.h), not Json::parse: that builds an
// ordered object in time quadratic in its number of keys, and has no bound.

#include <QString>
#include <nlohmann/json.hpp>

namespace kestivo {
using Json = nlohmann::ordered_json;
}

namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(ordered_json& j, const QString& s) { j = s.toStdString(); }
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    template <typename BasicJson> static void from_json(const BasicJson& j, QString& s)
    {
        s = QString::fromStdString(j.template get_ref<const typename BasicJson::string_t&>());
    }
};
} // namespace nlohmann
