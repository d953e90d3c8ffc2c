#include "common/packed_json.h"

namespace kestivo {

PackedJson::PackedJson(const Json& document)
    : m_bytes(Json::to_msgpack(document))
{
    m_bytes.shrink_to_fit();
}

Json PackedJson::unpack() const
{
    if (m_bytes.empty())
        return Json();
    return Json::from_msgpack(m_bytes);
}

} // namespace kestivo
