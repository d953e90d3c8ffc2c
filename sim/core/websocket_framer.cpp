/*
 * Wraps payloads in WebSocket frames, decodes frames from received bytes, and computes the
 * handshake's accept key. No decoding state is kept between calls: an incomplete frame stays in
 * the caller's buffer, which has to come back with the later bytes appended.
 */
#include "websocket_framer.h"

#include <QCryptographicHash>

namespace kestivo::zuvicore {

QByteArray WebSocketFramer::acceptKey(const QByteArray& clientKey)
{
    static const QByteArray guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // Trimmed because stray whitespace around the header value would change the hash; the raw
    // digest is encoded, not its hex form.
    return QCryptographicHash::hash(clientKey.trimmed() + guid, QCryptographicHash::Sha1).toBase64();
}

QByteArray WebSocketFramer::frame(quint8 opcode, const QByteArray& payload)
{
    QByteArray out;
    // The high bit marks a final frame, so each payload travels whole in one frame.
    out.append(static_cast<char>(0x80 | (opcode & 0x0F)));
    const quint64 size = static_cast<quint64>(payload.size());
    if (size < 126) {
        out.append(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        // A 300-byte payload gives 126, 0x01, 0x2C: the length follows in network byte order.
        out.append(static_cast<char>(126));
        out.append(static_cast<char>((size >> 8) & 0xFF));
        out.append(static_cast<char>(size & 0xFF));
    } else {
        out.append(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(static_cast<char>((size >> shift) & 0xFF));
    }
    out += payload;
    return out;
}

// False means a protocol error; frames decoded before it stay in the list. True also covers a
// partial frame.
bool WebSocketFramer::feed(QByteArray& buffer, QList<Frame>& frames)
{
    while (buffer.size() >= 2) {
        const auto byte = [&](qsizetype i) { return static_cast<quint8>(buffer.at(i)); };
        const quint8 opcode = byte(0) & 0x0F;
        const bool masked = byte(1) & 0x80;
        if (!masked)
            return false;
        quint64 length = byte(1) & 0x7F;
        qsizetype offset = 2;
        if (length == 126) {
            if (buffer.size() < 4)
                return true;
            length = (quint64(byte(2)) << 8) | byte(3);
            offset = 4;
        } else if (length == 127) {
            if (buffer.size() < 10)
                return true;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | byte(2 + i);
            offset = 10;
        }
        // Tested before the cast and sum below, so a huge 64-bit length cannot overflow them.
        if (length > static_cast<quint64>(maxFramePayload))
            return false;
        const qsizetype total = offset + 4 + static_cast<qsizetype>(length);
        if (buffer.size() < total)
            return true;
        const QByteArray mask = buffer.mid(offset, 4);
        QByteArray payload = buffer.mid(offset + 4, static_cast<qsizetype>(length));
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        frames.append({ opcode, payload });
        buffer.remove(0, total);
    }
    return true;
}

} // namespace kestivo::zuvicore
