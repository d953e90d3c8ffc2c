/*
 * Scans one folder without descending and deletes each file that falls into one of three name
 * classes, counting only removals that succeeded. A missing folder yields zero counts.
 */
#include "app/profiles/profile_leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kestivo {

ProfileLeftovers removeProfileLeftovers(const QString& profilesDir, const QSet<QString>& namedIds, bool sweepUnnamed)
{
    static const QString kBody = QStringLiteral(".yaml");
    static const QString kBackup = QStringLiteral(".yaml.bak");
    // "<body>.<time>.<n>.tmp": a write of a body cut short before its rename.
    static const QRegularExpression kUnfinishedWrite(QStringLiteral("^.+\\.yaml\\.\\d+\\.\\d+\\.tmp$"));
    ProfileLeftovers removed;
    const QDir dir(profilesDir);
    if (!dir.exists())
        return removed;
    // The name filters only narrow the listing; "*.tmp" also lets foreign temporary files through,
    // which the pattern below then leaves alone.
    const auto entries
        = dir.entryInfoList({ QLatin1Char('*') + kBody, QLatin1Char('*') + kBackup, QStringLiteral("*.tmp") },
                            QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive, QDir::Unsorted);
    for (const QFileInfo& info : entries) {
        // For example, "p1.yaml.bak" is a backup, "p1.yaml.1700.2.tmp" an unfinished write and
        // "notes.tmp" neither. "p1.yaml" is cut to the id "p1" and goes only when sweeping is on
        // and namedIds lacks "p1".
        const QString name = info.fileName();
        if (name.endsWith(kBackup)) {
            if (QFile::remove(info.absoluteFilePath()))
                ++removed.backups;
        } else if (kUnfinishedWrite.match(name).hasMatch()) {
            if (QFile::remove(info.absoluteFilePath()))
                ++removed.unfinishedWrites;
        } else if (name.endsWith(kBody) && sweepUnnamed && !namedIds.contains(name.chopped(kBody.size()))) {
            if (QFile::remove(info.absoluteFilePath()))
                ++removed.unnamedBodies;
        }
    }
    return removed;
}

} // namespace kestivo
