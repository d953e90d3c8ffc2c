#pragma once

#include <QByteArray>
#include <QList>

namespace kestivo::zuvicore {

/// The server side of WebSocket framing: the handshake key, unmasked frames
/// out, masked frames in.
class WebSocketFramer {
public:
    static constexpr qsizetype maxFramePayload = 1024 * 1024;

    enum Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

    struct Frame {
        quint8 opcode = 0;
        QByteArray payload;
    };

    static QByteArray acceptKey(const QByteArray& clientKey);
    static QByteArray frame(quint8 opcode, const QByteArray& payload);
    static QByteArray textFrame(const QByteArray& payload) { return frame(text, payload); }

    /// Takes the complete frames from the buffer; false when the peer broke
    /// the framing (unmasked frame, oversized payload).
    bool feed(QByteArray& buffer, QList<Frame>& frames);
};

} // namespace kestivo::zuvicore
