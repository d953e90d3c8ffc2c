#include "common/pending_core_wipe.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace kestivo {

namespace {
constexpr const char* kMarker = ".pending_core_wipe";

bool isCoreFileName(const QString& name)
{
    return name == QLatin1String("running_config.yaml") || name == QLatin1String("cache.db");
}
} // namespace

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
            if (QFile::exists(path) && !QFile::remove(path))
                remaining.append(name);
        }
        if (remaining.isEmpty()) {
            QFile::remove(marker.fileName());
            return;
        }
        QSaveFile rewrite(marker.fileName());
        if (rewrite.open(QIODevice::WriteOnly)) {
            rewrite.write((remaining.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
            rewrite.commit();
        }
    } catch (...) { }
}

} // namespace kestivo
