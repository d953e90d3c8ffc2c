/*
 * Keeps one process-wide override of the home directory, consulted on each look-up, and creates
 * owner-only directories.
 */
#include "common/storage/app_home.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace kestivo {

namespace {
QString& overridden()
{
    static QString path;
    return path;
}
} // namespace

QString appHomeDir()
{
    if (!overridden().isEmpty())
        return overridden();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void setAppHomeDir(const QString& path)
{
    // An empty path brings the platform's directory back.
    overridden() = path;
}

bool ensurePrivateDir(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
    // mkpath also succeeds for an existing directory, whose mode is then tightened too.
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace kestivo
