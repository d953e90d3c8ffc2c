/*
 * Feeds byte chunks to a LineSplitter and checks the lines it hands to a sink. The cases use a
 * limit of 8 bytes, so overlong lines come out in pieces. A final finish() delivers an
 * unterminated last line, and a sink that returns false ends the feeding.
 */
#include "common/line_splitter.h"
#include "support/qt_printers.h"

#include <QList>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

// When held is given, it is raised to the largest backlog seen after a chunk, so the caller must
// set it to a starting value.
QList<QByteArray> splitIn(const QList<QByteArray>& chunks, qsizetype limit, qsizetype* held = nullptr)
{
    LineSplitter splitter(limit);
    QList<QByteArray> lines;
    const auto sink = [&](const QByteArray& line) {
        lines.append(line);
        return true;
    };
    for (const QByteArray& chunk : chunks) {
        splitter.feed(chunk, sink);
        if (held)
            *held = std::max(*held, splitter.pendingBytes());
    }
    splitter.finish(sink);
    return lines;
}

TEST(LineSplitter, LinesAcrossChunksAndOverlongLinesInPieces)
{
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
    } cases[] = {
        { "whole lines", { "one\r\ntwo\n\nlast" }, { "one", "two", "", "last" } },
        { "split anywhere", { "on", "e\r", "\ntw", "o\n" }, { "one", "two" } },
        { "exactly the limit", { "12345678\n" }, { "12345678" } },
        { "one past the limit", { "123456789\n" }, { "12345678", "9" } },
        { "a long run in small chunks", { "abcd", "efgh", "ijkl", "mnop", "q" }, { "abcdefgh", "ijklmnop", "q" } },
        // "é" is two bytes: a piece never ends inside a character.
        { "cut between characters",
          { "1234567\xc3\xa9"
            "89\n" },
          { "1234567",
            "\xc3\xa9"
            "89" } },
        { "not UTF-8 at all",
          { QByteArray(10, char(0x80)) },
          { QByteArray(8, char(0x80)), QByteArray(2, char(0x80)) } },
    };
    // In the character case the two bytes of "é" would be the 8th and 9th, so the first piece ends
    // after 7 bytes.
    for (const auto& c : cases)
        EXPECT_EQ(splitIn(c.chunks, 8), c.lines) << c.name;
}

TEST(LineSplitter, HoldsNoMoreThanTheLimitAndStopsWhenTheSinkSaysSo)
{
    qsizetype held = 0;
    // Two chunks of 1,048,576 bytes without a newline make 2,097,152 / 8192 = 256 full pieces.
    const QList<QByteArray> pieces = splitIn({ QByteArray(1 << 20, 'x'), QByteArray(1 << 20, 'y') }, 8192, &held);
    EXPECT_LE(held, 8192);
    EXPECT_EQ(pieces.size(), 256);
    for (const QByteArray& piece : pieces)
        EXPECT_EQ(piece.size(), 8192);

    LineSplitter splitter(8);
    QList<QByteArray> lines;
    const auto untilBad = [&](const QByteArray& line) {
        lines.append(line);
        return line != "bad";
    };
    // Refusing "bad" discards the rest of the chunk, including the unterminated "part", so nothing
    // is left pending.
    EXPECT_FALSE(splitter.feed("a\nbad\nafter\npart", untilBad));
    EXPECT_EQ(splitter.pendingBytes(), 0);
    EXPECT_EQ(lines, (QList<QByteArray> { "a", "bad" }));
}

} // namespace
} // namespace kestivo
