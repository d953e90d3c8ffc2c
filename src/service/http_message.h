#pragma once

// The helper's HTTP/1.1 wire code: a strict incremental request reader and
// the reply writer. Requests come from the network to a root process, so
// the reader bounds everything it keeps and refuses what it cannot frame.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>
#include <sys/types.h>

namespace kestivo::helper {

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// The body was not kept (larger than the reader's limit, or sent with a
    /// transfer coding): routes that need it refuse the request, the others
    /// answer, and the connection closes after the reply.
    bool bodyOmitted = false;
    /// Who sent it: the local user owning the peer's socket, set by the
    /// server; none when that is not known.
    std::optional<uid_t> peerUid;

    /// The first occurrence of a header, its name compared without case.
    std::optional<QByteArray> header(QByteArrayView name) const;
    /// The target without its query string.
    QByteArray path() const;
    /// The text after the leading "/" up to the next "/" or the end.
    QByteArray firstPathSegment() const;
    bool keepAlive() const;
};

class HttpRequestReader {
public:
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    static constexpr int kMaxHeaders = 64;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024;

    enum class Status { NeedMore, Complete, Invalid };

    /// Appends bytes received from the peer.
    void append(QByteArrayView bytes);
    /// Takes the next request off the buffer when it is complete. Invalid
    /// means the stream cannot be read further: answer 400 and close.
    Status next(HttpRequest& request);

private:
    enum class Phase { Head, Body, Discard };
    Status parseHead(HttpRequest& request);

    QByteArray m_buffer;
    Phase m_phase = Phase::Head;
    HttpRequest m_pending;
    qint64 m_bodyLength = 0;
    qint64 m_discardLeft = 0;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;

    QByteArray serialize(bool keepAlive) const;
};

} // namespace kestivo::helper
