#include "service/core_output.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestivo::helper;

TEST(CoreOutput, WhichStdoutLinesAreKept)
{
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
    EXPECT_EQ(lines, (QStringList { "one", "two", "" }));

    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "a\nb", 3), 3);
    ::close(fds[1]);
    lines.clear();
    readLines(fds[0], [&](const QString& line) { lines.append(line); });
    EXPECT_EQ(lines, (QStringList { "a", "b" }));
}
