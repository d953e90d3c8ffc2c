/*
 * Turns the argument list of a start request into open descriptors and a command line for the
 * core, or into a refusal text. validateCoreArgs parses the flag pairs, then has the home opened
 * and proven, and after that the configuration opened beneath that same home. Both paths are
 * resolved by walk, which holds a descriptor for the place reached so far. The home has to pass
 * first, since its descriptor is where the final search for the configuration begins. Ownership of
 * the home is a separate check that callers apply to the result.
 */
#include "service/core_args.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestivo::helper {

namespace {

CheckedPath refuse(const QString& text)
{
    return { {}, {}, text };
}

QString descriptorPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

/// Walks components below an open directory, one openat at a time; the
/// prefix (for messages) grows with every component.
CheckedPath walk(const QString& label, UniqueFd from, QString prefix, const QStringList& parts)
{
    // Each component is opened relative to the descriptor of the one before, so renaming an
    // ancestor meanwhile cannot divert the walk. The path /a//b/./c arrives as a, b, ., c and ends
    // with the prefix /a/b/c.
    for (const QString& part : parts) {
        if (part == QStringLiteral(".."))
            return refuse(label + QStringLiteral(" contains '..'"));
        if (part == QStringLiteral("."))
            continue;
        prefix += QLatin1Char('/') + part;
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so links are caught by
        // the fstat below, on the very object that was opened.
        UniqueFd next(::openat(from.get(), QFile::encodeName(part).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return refuse(label + QStringLiteral(" cannot be resolved: ") + qt_error_string(errno));
        struct stat info { };
        if (::fstat(next.get(), &info) != 0)
            return refuse(label + QStringLiteral(" cannot be resolved: ") + qt_error_string(errno));
        if (S_ISLNK(info.st_mode))
            return refuse(label + QStringLiteral(" contains symlink: ") + prefix);
        from = std::move(next);
    }
    return { prefix.isEmpty() ? QStringLiteral("/") : prefix, std::move(from), {} };
}

} // namespace

CheckedPath safeCanonicalPath(const QString& label, const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return refuse(label + QStringLiteral(" must be absolute"));
    UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return refuse(label + QStringLiteral(" cannot be resolved: ") + qt_error_string(errno));
    return walk(label, std::move(root), QString(), path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
}

CheckedPath checkDataDir(const QString& dir, const QString& key)
{
    auto checked = safeCanonicalPath(QStringLiteral("-d"), dir);
    if (!checked.ok())
        return checked;
    struct stat info { };
    if (::fstat(checked.fd.get(), &info) != 0 || !S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("-d is not a directory"));
    // The key is looked up through the descriptor, so the proof belongs to the directory just
    // checked and not to whatever now bears its name.
    const QString proof = checkHomeProof(checked.fd.get(), key);
    if (!proof.isEmpty())
        return refuse(proof);
    return checked;
}

QString checkHomeOwner(const CheckedPath& home, std::optional<uid_t> requester)
{
    struct stat info { };
    // An unknown requester is refused, as is a home whose owner cannot be read.
    if (!requester || ::fstat(home.fd.get(), &info) != 0 || info.st_uid != *requester)
        return QStringLiteral("-d is not owned by the requesting user");
    return {};
}

CheckedPath checkConfigFile(const CheckedPath& dir, const QString& file)
{
    auto named = safeCanonicalPath(QStringLiteral("-f"), file);
    if (!named.ok())
        return named;
    // The closing slash keeps siblings out: with home /home/u/k the prefix is /home/u/k/, which
    // /home/u/k2/a.yaml does not match.
    const QString dirPrefix = dir.path.endsWith(QLatin1Char('/')) ? dir.path : dir.path + QLatin1Char('/');
    if (!named.path.startsWith(dirPrefix) || named.path.size() <= dirPrefix.size())
        return refuse(QStringLiteral("-f outside data dir"));
    // Opened again below the checked home itself, so that the file is inside
    // that very directory whatever was renamed in between.
    UniqueFd home(::fcntl(dir.fd.get(), F_DUPFD_CLOEXEC, 0));
    // For /home/u/k/conf/a.yaml the first 10 characters are cut and conf/a.yaml is walked from the
    // home. If the duplication failed, the first openat fails too and the file is refused.
    auto checked = walk(QStringLiteral("-f"), std::move(home), dir.path == QStringLiteral("/") ? QString() : dir.path,
                        named.path.mid(dirPrefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts));
    if (!checked.ok())
        return checked;
    // Read through the descriptor: a special file could block the reader.
    struct stat info { };
    if (::fstat(checked.fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return refuse(QStringLiteral("-f is not a file"));
    return checked;
}

ValidatedArgs validateCoreArgs(const std::optional<QStringList>& args, const HelperSettings& settings)
{
    ValidatedArgs result;
    // Moves result out, so every use must return at once.
    auto fail = [&](const QString& text) {
        result.error = text;
        return std::move(result);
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
        // A value starting with a dash counts as missing: in "-d -f /c" the -d is refused rather
        // than taking -f as its path.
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

    result.home = checkDataDir(*home, key);
    if (!result.home.ok())
        return fail(result.home.error);
    result.config = checkConfigFile(result.home, *config);
    if (!result.config.ok())
        return fail(result.config.error);

    // Sent as "-f /h/c -d /h", the arguments become "-f /proc/self/fd/4 -d /proc/self/fd/3".
    for (const QString& flag : order) {
        result.launchArgs << flag << descriptorPath(flag == QStringLiteral("-d") ? kCoreHomeFd : kCoreConfigFd);
    }
    return result;
}

} // namespace kestivo::helper
