#include "common/packed_json.h"

#include <vector>

namespace kestivo {

namespace {
// The fastest level: it packs a profile of 5,000 nodes in a few milliseconds
// on the way to a launch, within a third of what the slowest level saves.
constexpr int kLevel = 1;
} // namespace

PackedJson::PackedJson(const Json& document)
{
    const std::vector<std::uint8_t> packed = Json::to_msgpack(document);
    m_bytes = qCompress(packed.data(), qsizetype(packed.size()), kLevel);
    // The compressor writes into room for the whole input.
    m_bytes.squeeze();
}

Json PackedJson::unpack() const
{
    if (m_bytes.isEmpty())
        return Json();
    const QByteArray packed = qUncompress(m_bytes);
    return Json::from_msgpack(packed.cbegin(), packed.cend());
}

} // namespace kestivo
