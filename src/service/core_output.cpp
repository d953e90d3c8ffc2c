#include "service/core_output.h"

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
    if (copy.contains(QStringLiteral("level=")))
        return false;
    const QStringList words = copy.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 3) {
        const QByteArray date = words[0].toUtf8();
        const QByteArray time = words[1].toUtf8();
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
    QByteArray pending;
    char buffer[8192];
    // After a line that is not UTF-8 nothing more is kept, but the pipe is
    // still drained: a core whose pipe fills up would block on its writes.
    bool keeping = true;
    auto emitLine = [&](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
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
            if (got == 0 && keeping && !pending.isEmpty())
                emitLine(pending);
            break;
        }
        if (!keeping)
            continue;
        pending.append(buffer, got);
        // A core that writes without line breaks must not grow this
        // process: an over-long line is passed on in pieces, each cut where
        // a UTF-8 character begins.
        while (keeping) {
            const qsizetype newline = pending.indexOf('\n');
            if (newline >= 0 && newline <= kMaxLineBytes) {
                const QByteArray line = pending.left(newline);
                pending.remove(0, newline + 1);
                keeping = emitLine(line);
            } else if (pending.size() > kMaxLineBytes) {
                qsizetype cut = kMaxLineBytes;
                while (cut > 0 && (uchar(pending[cut]) & 0xC0) == 0x80)
                    --cut;
                if (cut == 0)
                    cut = kMaxLineBytes; // not UTF-8 at all: the piece ends the keeping
                const QByteArray piece = pending.left(cut);
                pending.remove(0, cut);
                keeping = emitLine(piece);
            } else {
                break;
            }
        }
        if (!keeping)
            pending.clear();
    }
    ::close(fd);
}

} // namespace kestivo::helper
