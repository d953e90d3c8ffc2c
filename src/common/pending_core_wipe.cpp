/*
 * Carries failed deletions over to a later run through a marker file with one name per line.
 * Marking reads the list, appends a name and rewrites it; wiping tries each listed file, then
 * removes the marker or rewrites it with what is left. The two meet only when given the same home
 * directory.
 */
#include "common/pending_core_wipe.h"

#include "common/log/ignored_failure.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kestivo {

namespace {
constexpr const char* kMarker = ".pending_core_wipe";

// Checked when marking and again when wiping, so a marker line such as "../x" cannot make the wipe
// delete some other file.
bool isCoreFileName(const QString& name)
{
    return name == QLatin1String("running_config.yaml") || name == QLatin1String("cache.db");
}

void writeList(const QString& path, const QStringList& names)
{
    // The old list is replaced only at commit, so a failed write leaves it whole.
    QSaveFile rewrite(path);
    if (rewrite.open(QIODevice::WriteOnly)) {
        rewrite.write((names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        rewrite.commit();
    }
}
} // namespace

void markPendingCoreFileWipe(const QString& homeDir, const QString& fileName)
{
    if (!isCoreFileName(fileName))
        return;
    try {
        const QString path = QDir(homeDir).filePath(QLatin1String(kMarker));
        QStringList names;
        QFile marker(path);
        if (marker.exists()) {
            // A list that exists but cannot be read is left alone; rewriting it would drop the
            // names it holds.
            if (!marker.open(QIODevice::ReadOnly))
                return;
            for (const QByteArray& raw : marker.readAll().split('\n')) {
                if (!raw.isEmpty())
                    names.append(QString::fromUtf8(raw));
            }
        }
        if (names.contains(fileName))
            return;
        names.append(fileName);
        writeList(path, names);
    } catch (...) {
        logIgnoredFailure(u"core_wipe");
    }
}

void wipePendingCoreFiles(const QString& homeDir)
{
    try {
        const QDir dir(homeDir);
        QFile marker(dir.filePath(QLatin1String(kMarker)));
        if (!marker.exists() || !marker.open(QIODevice::ReadOnly))
            return;
        const QList<QByteArray> lines = marker.readAll().split('\n');
        marker.close();
        QStringList remaining;
        for (const QByteArray& raw : lines) {
            const QString name = QString::fromUtf8(raw).trimmed();
            if (!isCoreFileName(name))
                continue;
            const QString path = dir.filePath(name);
            // A file that is already gone counts as done and leaves the list.
            if (QFile::exists(path) && !QFile::remove(path))
                remaining.append(name);
        }
        if (remaining.isEmpty()) {
            QFile::remove(marker.fileName());
            return;
        }
        writeList(marker.fileName(), remaining);
    } catch (...) {
        logIgnoredFailure(u"core_wipe");
    }
}

} // namespace kestivo
