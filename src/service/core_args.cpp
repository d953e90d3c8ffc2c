#include "service/core_args.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace kestivo::helper {

namespace {

CanonicalPath refuse(const QString& text)
{
    return { {}, {}, text };
}

} // namespace

CanonicalPath safeCanonicalPath(const QString& label, const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return refuse(label + QStringLiteral(" must be absolute"));
    QString prefix;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QStringLiteral(".."))
            return refuse(label + QStringLiteral(" contains '..'"));
        prefix += QLatin1Char('/') + part;
        struct stat info { };
        if (::lstat(QFile::encodeName(prefix).constData(), &info) != 0)
            return refuse(label + QStringLiteral(" cannot be resolved: ") + qt_error_string(errno));
        if (S_ISLNK(info.st_mode))
            return refuse(label + QStringLiteral(" contains symlink: ") + prefix);
    }
    auto canonical = canonicalPath(path);
    if (!canonical.ok())
        return refuse(label + QStringLiteral(" cannot be resolved: ") + canonical.error);
    return canonical;
}

CanonicalPath checkDataDir(const QString& dir, const QString& key)
{
    auto canonical = safeCanonicalPath(QStringLiteral("-d"), dir);
    if (!canonical.ok())
        return canonical;
    struct stat info { };
    if (::stat(canonical.native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("-d is not a directory"));
    const QString proof = checkHomeProof(canonical.path, key);
    if (!proof.isEmpty())
        return refuse(proof);
    return canonical;
}

CanonicalPath checkConfigFile(const QString& canonicalDir, const QString& file)
{
    auto canonical = safeCanonicalPath(QStringLiteral("-f"), file);
    if (!canonical.ok())
        return canonical;
    const QString dirPrefix = canonicalDir.endsWith(QLatin1Char('/')) ? canonicalDir : canonicalDir + QLatin1Char('/');
    if (!canonical.path.startsWith(dirPrefix) || canonical.path.size() <= dirPrefix.size())
        return refuse(QStringLiteral("-f outside data dir"));
    struct stat info { };
    if (::stat(canonical.native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(QStringLiteral("-f is not a file"));
    return canonical;
}

ValidatedArgs validateCoreArgs(const std::optional<QStringList>& args, const HelperSettings& settings)
{
    ValidatedArgs result;
    auto fail = [&](const QString& text) {
        result.error = text;
        return result;
    };
    const QString key = settings.resolveAuthKey();
    if (key.isEmpty())
        return fail(QStringLiteral("helper auth key unavailable"));
    if (!args)
        return fail(QStringLiteral("missing args (-d <home> -f <config> required)"));
    if (args->isEmpty())
        return fail(QStringLiteral("missing -d"));

    std::optional<QString> home;
    std::optional<QString> config;
    QStringList order;
    for (qsizetype i = 0; i < args->size(); i += 2) {
        const QString& flag = args->at(i);
        if (flag != QStringLiteral("-d") && flag != QStringLiteral("-f"))
            return fail(QStringLiteral("disallowed arg: ") + flag);
        if (i + 1 >= args->size() || args->at(i + 1).startsWith(QLatin1Char('-')))
            return fail(QStringLiteral("flag ") + flag + QStringLiteral(" missing value"));
        auto& slot = flag == QStringLiteral("-d") ? home : config;
        if (slot)
            return fail(QStringLiteral("duplicate flag ") + flag);
        slot = args->at(i + 1);
        order.append(flag);
    }
    if (!home)
        return fail(QStringLiteral("missing -d"));
    if (!config)
        return fail(QStringLiteral("missing -f"));

    const auto dir = checkDataDir(*home, key);
    if (!dir.ok())
        return fail(dir.error);
    const auto file = checkConfigFile(dir.path, *config);
    if (!file.ok())
        return fail(file.error);

    result.home = dir.path;
    result.config = file.path;
    for (const QString& flag : order)
        result.launchArgs << flag << (flag == QStringLiteral("-d") ? result.home : result.config);
    return result;
}

} // namespace kestivo::helper
