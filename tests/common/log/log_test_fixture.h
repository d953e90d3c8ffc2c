#pragma once

// Shared helpers of the log tests: a temporary log directory and file reading.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "support/qt_printers.h"

#include <ostream>

namespace kestivo::test {

inline QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

inline QStringList readLines(const QString& path)
{
    QStringList lines = readText(path).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace kestivo::test
