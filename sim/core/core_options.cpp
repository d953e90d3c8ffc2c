/*
 * Reads the command line into options and, unless only the version is asked for, works out a
 * missing home or file from the other, so that both end up as absolute paths. It also builds the
 * text of the version line.
 */
#include "core_options.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace kestivo::zuvicore {

bool CoreOptions::parse(const QStringList& arguments, CoreOptions& options, QString& error)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-t")) {
            options.test = true;
        } else if (argument == QLatin1String("-v")) {
            options.version = true;
        } else if (argument == QLatin1String("--upstream")) {
            // The bound check keeps ++i inside the list; a trailing -d or -f without a value is
            // refused below.
            options.upstream = true;
        } else if ((argument == QLatin1String("-d") || argument == QLatin1String("-f")) && i + 1 < arguments.size()) {
            (argument == QLatin1String("-d") ? options.home : options.file) = arguments[++i];
        } else {
            error = QStringLiteral("flag provided but not defined: %1").arg(argument);
            return false;
        }
    }
    if (options.version && options.file.isEmpty() && options.home.isEmpty())
        return true; // the version needs no configuration
    if (options.file.isEmpty()) {
        if (options.home.isEmpty()) {
            error = QStringLiteral("no configuration file given (-f)");
            return false;
        }
        options.file = QDir(options.home).filePath(QStringLiteral("config.yaml"));
    }
    // Made absolute before home is taken from it: -f a.yaml run in /srv/x gives /srv/x as home.
    options.file = QFileInfo(options.file).absoluteFilePath();
    if (options.home.isEmpty())
        options.home = QFileInfo(options.file).absolutePath();
    options.home = QDir(options.home).absolutePath();
    return true;
}

QString CoreOptions::versionLine(const QString& release, const QString& build)
{
    // The architecture in Go's words, as the core names it.
    QString arch = QSysInfo::buildCpuArchitecture();
    // Other architectures, such as arm64, keep Qt's name.
    if (arch == QLatin1String("x86_64"))
        arch = QStringLiteral("amd64");
    else if (arch == QLatin1String("i386"))
        arch = QStringLiteral("386");
    return QStringLiteral("Mihomo Meta %1 linux %2 %3").arg(release, arch, build);
}

} // namespace kestivo::zuvicore
