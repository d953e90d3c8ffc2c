#pragma once

// Drives a WireResponseReader with a response cut at given offsets and keeps
// what came out.

#include "core/mihomo/http_client_error.h"
#include "core/mihomo/http_wire.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace kestivo::test {

struct WireOutcome {
    std::optional<WireResponseHead> head;
    QByteArray body;
    int finishes = 0;
    int errors = 0;
    QString error;
    bool bodyAfterEnd = false;
    /// Finished or failed before the source ended.
    bool endedEarly = false;
    /// The connection could carry another request.
    bool reusable = false;
};

/// Feeds data split at the given offsets (ascending), then ends the source.
inline WireOutcome readWire(const QByteArray& data, const QList<qsizetype>& cuts = {})
{
    WireOutcome out;
    WireResponseReader reader({
        [&](const WireResponseHead& head) { out.head = head; },
        [&](QByteArrayView block) {
            if (out.finishes || out.errors)
                out.bodyAfterEnd = true;
            out.body.append(block);
        },
        [&] { ++out.finishes; },
        [&](std::exception_ptr error) {
            ++out.errors;
            out.error = coreErrorText(error);
        },
    });
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        reader.feed(QByteArrayView(data).sliced(from, cut - from));
        from = cut;
    }
    reader.feed(QByteArrayView(data).sliced(from));
    out.endedEarly = out.finishes + out.errors > 0;
    reader.end();
    out.reusable = reader.reusable();
    return out;
}

inline QByteArray chunked(const QList<QByteArray>& pieces, const QByteArray& extension = {})
{
    QByteArray out;
    for (const auto& piece : pieces)
        out += QByteArray::number(piece.size(), 16) + extension + "\r\n" + piece + "\r\n";
    return out + "0\r\n\r\n";
}

} // namespace kestivo::test
