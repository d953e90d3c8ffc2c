/*
 * Sorts the core's output lines by severity and turns a pipe into a sequence of text lines. The
 * filter trusts an explicit level field first, then a level word after a date and time, and
 * searches for alarming words only when neither settles it. The reading loop does not apply the
 * filter itself: a sink that wants it must call it.
 */
#include "service/core_output.h"

#include "common/line_splitter.h"

#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <unistd.h>

namespace kestivo::helper {

namespace {

QString asciiLower(const QString& text)
{
    QString copy = text;
    for (QChar& c : copy) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return copy;
}

} // namespace

bool keepCoreOutputLine(const QString& line)
{
    const QString copy = asciiLower(line);
    if (copy.contains(QStringLiteral("level=warning")) || copy.contains(QStringLiteral("level=error"))
        || copy.contains(QStringLiteral("level=fatal")))
        return true;
    // Any other level drops the line, so level=info with the word error in its message is not
    // kept.
    if (copy.contains(QStringLiteral("level=")))
        return false;
    // Runs of blanks are collapsed first, so that date, time and level are words 0, 1 and 2.
    const QStringList words = copy.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 3) {
        const QByteArray date = words[0].toUtf8();
        const QByteArray time = words[1].toUtf8();
        // The size tests come before the indexing, which would otherwise run past a short word.
        if (date.size() == 10 && date[4] == '-' && time.size() > 7 && time[2] == ':') {
            const QString& level = words[2];
            if (level == QStringLiteral("warn") || level == QStringLiteral("warning")
                || level == QStringLiteral("error") || level == QStringLiteral("fatal"))
                return true;
            if (level == QStringLiteral("info") || level == QStringLiteral("debug"))
                return false;
        }
    }
    return copy.contains(QStringLiteral("panic")) || copy.contains(QStringLiteral("fatal"))
        || copy.contains(QStringLiteral("error"));
}

void readLines(int fd, const std::function<void(const QString&)>& sink)
{
    LineSplitter splitter(kMaxLineBytes);
    char buffer[8192];
    // After a line that is not UTF-8 nothing more is kept, but the pipe is
    // still drained: a core whose pipe fills up would block on its writes.
    bool keeping = true;
    // A new decoder for each line, so that hasError speaks of this line alone.
    auto emitLine = [&](const QByteArray& line) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(line);
        if (decoder.hasError())
            return false;
        sink(text);
        return true;
    };
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Only a real end of input flushes the splitter; after a read error it is not asked
            // for a last line.
            if (got == 0 && keeping)
                splitter.finish(emitLine);
            break;
        }
        if (keeping)
            keeping = splitter.feed(QByteArrayView(buffer, got), emitLine);
    }
    ::close(fd);
}

} // namespace kestivo::helper
