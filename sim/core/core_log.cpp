/*
 * Turns log calls into one-line records on standard output and into a signal for subscribers
 * inside the process. Callers share one instance, whose level filters the printed lines but not
 * the signal. Level names are parsed and written with the same five words, so a level survives the
 * trip to text and back.
 */
#include "core_log.h"

#include <QDateTime>

#include <cstdio>

namespace kestivo::zuvicore {

std::optional<LogLevel> logLevelFromName(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("debug"))
        return LogLevel::debug;
    if (lower == QLatin1String("info"))
        return LogLevel::info;
    if (lower == QLatin1String("warning"))
        return LogLevel::warning;
    if (lower == QLatin1String("error"))
        return LogLevel::error;
    if (lower == QLatin1String("silent"))
        return LogLevel::silent;
    return std::nullopt;
}

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warning:
        return QStringLiteral("warning");
    case LogLevel::error:
        return QStringLiteral("error");
    case LogLevel::silent:
        return QStringLiteral("silent");
    }
    return QStringLiteral("info");
}

CoreLog& CoreLog::instance()
{
    static CoreLog log;
    return log;
}

QByteArray CoreLog::formatLine(LogLevel level, const QString& message)
{
    QString escaped = message;
    // Backslashes must go first: done after the quotes, this step would double the backslash just
    // put before a quote and leave the quote bare.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    // A local QDateTime prints no zone in ISO form; fixing the UTC offset adds one, such as
    // +02:00.
    const QString time = QDateTime::currentDateTime()
                             .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                             .toString(Qt::ISODateWithMs);
    return QStringLiteral("time=\"%1\" level=%2 msg=\"%3\"\n").arg(time, logLevelName(level), escaped).toUtf8();
}

void CoreLog::printRaw(const QString& line, bool toStderr)
{
    FILE* out = toStderr ? stderr : stdout;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

void CoreLog::write(LogLevel level, const QString& message)
{
    if (level == LogLevel::silent)
        return;
    if (level_ != LogLevel::silent && level >= level_) {
        const QByteArray line = formatLine(level, message);
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
    }
    // Sent below the threshold too, so subscribers can pick their own level.
    emit logged(level, message);
}

} // namespace kestivo::zuvicore
