/*
 * Loads a JSON object of texts from one owner-only file and hands the values out by key.
 * instance() loads on first use through loadReporting, which logs a refusal and leaves the map
 * empty; it does not try again by itself. load() checks the file, parses into a local map and
 * replaces m_values only at the end.
 */
#include "common/build_values.h"

#include "common/json.h"
#include "common/log/common_print.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace kestivo {

BuildValues& BuildValues::instance()
{
    // A refusal is logged while this static is still being built, so the logger must not ask for
    // instance() itself.
    static BuildValues values = [] {
        BuildValues loaded;
        loaded.loadReporting(defaultPath());
        return loaded;
    }();
    return values;
}

QString BuildValues::defaultPath()
{
    const auto overridden = qEnvironmentVariable("KESTIVO_BUILD_VALUES");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kestivo/build-values.json"));
}

bool BuildValues::load(const QString& path, QString* error)
{
    auto failWith = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };

    struct stat info { };
    const QByteArray nativePath = QFile::encodeName(path);
    if (::stat(nativePath.constData(), &info) != 0)
        return failWith(QStringLiteral("no build values at %1").arg(path));
    if (!S_ISREG(info.st_mode))
        return failWith(QStringLiteral("build values at %1 are not a regular file").arg(path));
    if (info.st_uid != ::geteuid())
        return failWith(QStringLiteral("build values at %1 belong to another user").arg(path));
    // Any group or other permission bit refuses the file: 0600 and 0400 pass, 0640 does not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return failWith(QStringLiteral("build values at %1 are open to other users (chmod 600)").arg(path));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("cannot read build values at %1").arg(path));
    const auto text = file.readAll();
    // With exceptions off, bad JSON comes back as a discarded value and is refused below; an empty
    // file ends there too.
    const Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return failWith(QStringLiteral("build values at %1 are not a JSON object").arg(path));

    QHash<QString, QString> values;
    for (auto it = document.begin(); it != document.end(); ++it) {
        // One value that is not text refuses the whole file: with {"A": "x", "B": 5}, A is not
        // taken either. The reason names the key, not its value.
        if (!it.value().is_string())
            return failWith(QStringLiteral("build value %1 is not a text").arg(QString::fromStdString(it.key())));
        values.insert(QString::fromStdString(it.key()), it.value().get<QString>());
    }
    m_values = std::move(values);
    return true;
}

bool BuildValues::loadReporting(const QString& path)
{
    QString error;
    if (load(path, &error))
        return true;
    commonPrint().log(QStringLiteral("[build_values] refused: %1; the values are not set").arg(error));
    return false;
}

QString BuildValues::require(const QString& key) const
{
    const QString found = m_values.value(key);
    // Empty counts as missing here, while value() returns a stored empty text rather than its
    // fallback.
    if (found.isEmpty())
        throw MissingBuildValue(QStringLiteral("build value %1 is not set").arg(key).toStdString());
    return found;
}

QString BuildValues::value(const QString& key, const QString& fallback) const
{
    return m_values.value(key, fallback);
}

QString BuildValues::describe(const QString& key) const
{
    if (!m_values.contains(key))
        return key + QStringLiteral(": not set");
    return key + QStringLiteral(": %1 characters").arg(m_values.value(key).size());
}

} // namespace kestivo
