#pragma once

// One JSON type for the whole client: nlohmann's basic_json with an ordered
// map, which keeps keys in insertion order (several outputs, the core
// document and stored records, depend on it), and CompactString for text,
// which keeps a document of many thousand nodes at about half the memory of
// std::string. QString converts through UTF-8. Text from outside the process
// is read with readJson (common/json_reader.h), not Json::parse: that builds
// an ordered object in time quadratic in its number of keys, and has no bound.

#include "common/compact_string.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace kestivo {
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, CompactString>;
} // namespace kestivo

namespace nlohmann {
template <> struct adl_serializer<QString> {
    template <typename BasicJson> static void to_json(BasicJson& j, const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        j = std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    template <typename BasicJson> static void from_json(const BasicJson& j, QString& s)
    {
        const auto& text = j.template get_ref<const typename BasicJson::string_t&>();
        s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
};
} // namespace nlohmann
