/*
 * Checks which lines of a core's stdout are kept and how readLines cuts a byte stream into lines.
 * Each stream is written to a pipe whose write end is closed before reading, so readLines meets
 * the end and returns. With no reader during the write, the input has to fit the pipe's buffer.
 */
#include "service/core_output.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestivo::helper;

TEST(CoreOutput, WhichStdoutLinesAreKept)
{
    // A stated level outranks the text after it: level=debug with "an error" is dropped. NOTICE
    // leaves the text to decide, so "PANICked" is kept and "quiet" is not.
    const QList<QPair<QString, bool>> cases {
        { "time=\"2024\" level=warning msg=\"slow\"", true },
        { "time=\"2024\" LEVEL=Error msg=x", true },
        { "level=fatal", true },
        { "time=\"2024\" level=debug msg=\"an error\"", false },
        { "level=info msg=error", false },
        { "2024-05-01 10:20:30 WARN something", true },
        { "2024-05-01 10:20:30 ERROR something", true },
        { "2024-05-01 10:20:30 INFO an error", false },
        { "2024-05-01 10:20:30 NOTICE quiet", false },
        { "2024-05-01 10:20:30 NOTICE it PANICked", true },
        { "plain Error text", true },
        { "all fine", false },
        { "", false },
    };
    for (const auto& [line, kept] : cases)
        EXPECT_EQ(keepCoreOutputLine(line), kept) << line.toStdString();
}

TEST(CoreOutput, LinesOfAStream)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray data = "one\r\ntwo\n\nbad \xff\nafter\nlast";
    ASSERT_EQ(::write(fds[1], data.constData(), data.size()), data.size());
    ::close(fds[1]);
    QStringList lines;
    readLines(fds[0], [&](const QString& line) { lines.append(line); });
    // The carriage return is cut off and the empty line delivered. The invalid byte ends the
    // keeping, so "after" and "last" never arrive.
    EXPECT_EQ(lines, (QStringList { "one", "two", "" }));

    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "a\nb", 3), 3);
    ::close(fds[1]);
    lines.clear();
    readLines(fds[0], [&](const QString& line) { lines.append(line); });
    // A last line without a line break is still delivered.
    EXPECT_EQ(lines, (QStringList { "a", "b" }));

    // Output without line breaks arrives in bounded pieces cut between
    // characters, and what follows is still kept.
    const QString longText = QString(QStringLiteral("xé")).repeated(7000); // 21,000 bytes
    const QByteArray longData = "x" + longText.toUtf8() + "\nend\n";
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], longData.constData(), longData.size()), longData.size());
    ::close(fds[1]);
    lines.clear();
    readLines(fds[0], [&](const QString& line) { lines.append(line); });
    // At least three pieces of the long line, then "end".
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.last(), "end");
    lines.removeLast();
    for (const QString& piece : lines)
        EXPECT_LE(piece.toUtf8().size(), kMaxLineBytes);
    // Joining restores the text exactly, which a lost or split é would prevent.
    EXPECT_EQ(lines.join(QString()), "x" + longText);

    // A long run of bytes that cannot start a character ends the keeping.
    const QByteArray junk = QByteArray(20000, char(0x80)) + "\nafter\n";
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], junk.constData(), junk.size()), junk.size());
    ::close(fds[1]);
    lines.clear();
    readLines(fds[0], [&](const QString& line) { lines.append(line); });
    EXPECT_TRUE(lines.isEmpty());
}
