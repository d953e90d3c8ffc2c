#pragma once

// A JSON document kept packed for a later read: MessagePack, compressed. A
// profile of thousands of nodes repeats the same keys and shapes in every
// node, so it packs to about a hundredth of the memory its tree takes, which
// matters for a document that is read again only once in a while (a core
// restarted after a crash). Key order, numbers and strings come back as they
// went in, also strings that are not valid UTF-8.

#include "common/json.h"

#include <QByteArray>

#include <cstddef>

namespace kestivo {

class PackedJson {
public:
    PackedJson() = default;
    explicit PackedJson(const Json& document);

    /// The document as it was packed; null when nothing was.
    Json unpack() const;
    bool isEmpty() const { return m_bytes.isEmpty(); }
    std::size_t byteSize() const { return std::size_t(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

} // namespace kestivo
