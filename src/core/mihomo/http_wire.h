#pragma once

// The HTTP/1.1 wire code the client speaks to the core on its own sockets:
// building one request and reading one response incrementally, with a body
// framed as chunked, by Content-Length or until the connection closes. A
// connection carries one request ("Connection: close") unless the request
// asks to keep it; the reader then tells whether the response ended cleanly
// where its framing says, so that the connection can carry the next one.
// The reader is fed untrusted bytes in any split and never buffers a body.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kestivo {

class WireProtocolException : public std::runtime_error {
public:
    explicit WireProtocolException(const QString& message);
    const QString& message() const { return m_message; }
    /// "WireProtocolException: " + message.
    QString toString() const;

private:
    QString m_message;
};

/// Request headers in the caller's order, names in the caller's letter case.
using HttpHeaderList = QList<QPair<QString, QString>>;

/// Response headers: lower-cased name -> values in arrival order.
using WireHeaders = QMap<QString, QStringList>;

/// The status line and header block of a response; the body follows through
/// the reader's body callback.
struct WireResponseHead {
    int status = 0;
    QString reason;
    WireHeaders headers;

    /// The first value of a header (name matched case-blind), if any.
    std::optional<QString> header(const QString& name) const;
};

/// The bytes of one request. Throws WireProtocolException when the request
/// line or a header has a character above U+00FF.
QByteArray buildHttpRequest(const HttpHeaderList& headers, const QString& method, const QString& target,
                            const QByteArray& body = {}, bool keepAlive = false);

/// Reads one response from byte blocks in any split. Callbacks run
/// synchronously inside feed()/end()/fail(); after onHead, failures arrive as
/// onError and the body ends. Exactly one of onFinish or onError ends a
/// response (onError alone when the head never came).
class WireResponseReader {
public:
    struct Callbacks {
        std::function<void(const WireResponseHead&)> onHead;
        std::function<void(QByteArrayView)> onBody;
        std::function<void()> onFinish;
        std::function<void(std::exception_ptr)> onError;
    };

    explicit WireResponseReader(Callbacks callbacks);

    void feed(QByteArrayView block);
    /// The source ended.
    void end();
    /// The source failed, or the caller gave up (cancel): the error ends the
    /// response unless it already ended.
    void fail(std::exception_ptr error);

    bool isFinished() const { return m_finished; }
    bool headParsed() const { return m_headParsed; }
    /// The response finished where its framing (length or chunks) said, no
    /// byte came after it and the peer did not announce a close: its
    /// connection can carry another request.
    bool reusable() const { return m_finished && !m_failed && m_framed && !m_overran && !m_peerCloses; }

    static constexpr qsizetype kMaxHeaderBytes = 65536;
    static constexpr qsizetype kMaxChunkLineBytes = 1024;

private:
    enum class ChunkPhase { sizeLine, data, dataEnd, trailer };

    void parseHead(qsizetype headerEnd);
    void bodyStep(QByteArrayView block);
    void chunkedStep(QByteArrayView data);
    void failWith(const QString& message);
    void finish();

    Callbacks m_cb;
    QByteArray m_headerBuffer;
    QByteArray m_pending;
    bool m_headParsed = false;
    bool m_finished = false;
    bool m_chunked = false;
    bool m_failed = false;
    bool m_framed = false;
    bool m_overran = false;
    bool m_peerCloses = false;
    std::optional<qint64> m_remaining;
    qint64 m_chunkRemaining = 0;
    ChunkPhase m_phase = ChunkPhase::sizeLine;
};

} // namespace kestivo
