#pragma once

// A JSON document kept packed (MessagePack) for a later read: a profile of
// thousands of nodes takes about a sixth of the memory its tree takes, which
// matters for a document that is read again only once in a while (a core
// restarted after a crash). Key order, numbers and strings come back as they
// went in, also strings that are not valid UTF-8.

#include "common/json.h"

#include <cstdint>
#include <vector>

namespace kestivo {

class PackedJson {
public:
    PackedJson() = default;
    explicit PackedJson(const Json& document);

    /// The document as it was packed; null when nothing was.
    Json unpack() const;
    bool isEmpty() const { return m_bytes.empty(); }
    std::size_t byteSize() const { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace kestivo
