/*
 * Stores text values in an INI file, turning a key path and a value name into one QSettings path.
 * The object holds nothing but the file's path; each operation opens its own QSettings and reports
 * trouble through its return value. Reads and deletions stop early when the file does not exist,
 * while a write creates its directory first.
 */
#include "desktop/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kestivo {

namespace {

/// "Software\ZuviSysProxy" + "Zuvi" -> "Software/ZuviSysProxy/Zuvi". QSettings
/// reads "/" as its group separator and escapes everything else itself.
QString settingsKey(const QString& key, const QString& name)
{
    QString path = key;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path + QLatin1Char('/') + name;
}

bool usableName(const QString& key, const QString& name)
{
    // A separator inside the name would shift it into another group: name "b\c" under key "a"
    // would meet name "c" under key "a\b". The key itself may contain separators.
    return !key.isEmpty() && !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

IniRegistry::IniRegistry(QString path)
    : m_path(std::move(path))
{ }

QString IniRegistry::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("registry.ini"));
}

std::optional<QString> IniRegistry::readString(const QString& key, const QString& name) const
{
    if (!usableName(key, name) || !QFileInfo::exists(m_path))
        return std::nullopt;
    QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    const QVariant value = settings.value(settingsKey(key, name));
    // QSettings reads an unquoted comma as a list, so a hand-edited line such as Zuvi=a,b is no
    // string and counts as missing.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool IniRegistry::writeString(const QString& key, const QString& name, const QString& value)
{
    if (!usableName(key, name))
        return false;
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(settingsKey(key, name), value);
    // Writes now, so that status() below tells whether storing worked and the file exists when its
    // permissions are set. Left to the destructor, a failure would go unseen.
    settings.sync();
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return settings.status() == QSettings::NoError;
}

bool IniRegistry::deleteValue(const QString& key, const QString& name)
{
    if (!usableName(key, name))
        return false;
    // Without a file there is nothing to remove, which counts as success.
    if (!QFileInfo::exists(m_path))
        return true;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.remove(settingsKey(key, name));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

Registry& registry()
{
    static IniRegistry* instance = new IniRegistry(IniRegistry::defaultPath()); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
