#pragma once

// Splits a byte stream, such as a child's standard output, into lines. A line
// ends at "\n" (a "\r" before it is dropped). Output that never breaks its
// lines must not grow the reader: a line longer than the limit is handed on
// in pieces of at most that many bytes, each cut where a UTF-8 character
// begins, so the splitter never holds much more than the limit. Header-only: the
// helper service links nothing of the application.

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestivo {

class LineSplitter {
public:
    static constexpr qsizetype kDefaultMaxLineBytes = 8 * 1024;

    LineSplitter() = default;
    explicit LineSplitter(qsizetype maxLineBytes)
        : m_max(std::max<qsizetype>(maxLineBytes, 4))
    { }

    /// Hands every line or piece that chunk completes to sink, a callable
    /// taking a QByteArray and answering whether to go on. When it answers
    /// false, the rest of the chunk and the unfinished line are dropped and
    /// feed answers false.
    template <typename Sink> bool feed(QByteArrayView chunk, Sink&& sink)
    {
        const char* data = chunk.data();
        const qsizetype size = chunk.size();
        qsizetype at = 0;
        while (at < size) {
            const void* found = std::memchr(data + at, '\n', size_t(size - at));
            const qsizetype end = found ? static_cast<const char*>(found) - data : size;
            while (at < end) {
                // One byte past the limit shows that the line is too long.
                const qsizetype take = std::min(m_max + 1 - m_pending.size(), end - at);
                m_pending.append(data + at, take);
                at += take;
                if (m_pending.size() > m_max && !sink(cutPiece()))
                    return stop();
            }
            if (found) {
                ++at;
                if (!sink(takeLine()))
                    return stop();
            }
        }
        return true;
    }

    /// The end of the stream: hands on the unfinished line, if any.
    template <typename Sink> void finish(Sink&& sink)
    {
        if (!m_pending.isEmpty())
            sink(takeLine());
    }

    /// Bytes held of the unfinished line.
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    QByteArray takeLine()
    {
        QByteArray line = std::exchange(m_pending, {});
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }

    QByteArray cutPiece()
    {
        qsizetype cut = m_max;
        while (cut > 0 && (uchar(m_pending[cut]) & 0xC0) == 0x80)
            --cut;
        // Not UTF-8 at all: cut at the limit.
        if (cut == 0)
            cut = m_max;
        QByteArray piece = m_pending.left(cut);
        m_pending.remove(0, cut);
        return piece;
    }

    bool stop()
    {
        m_pending.clear();
        return false;
    }

    qsizetype m_max = kDefaultMaxLineBytes;
    QByteArray m_pending;
};

} // namespace kestivo
