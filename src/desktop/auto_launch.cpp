/*
 * Writes, checks and removes the desktop entry that starts the executable at login. updateStatus
 * ties the operations together: it reads the state through isEnable and calls enable or disable if
 * that differs from the wish. The file work runs inside guard, so the lambdas signal failure by
 * throwing and guard turns that into a log line, a report and an empty optional. Path and Exec
 * line come from the same two helpers for reading and writing, which keeps both sides in
 * agreement.
 */
#include "desktop/auto_launch.h"

#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "core/helper/helper_names.h"
#include "desktop/desktop_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace kestivo {

AutoLaunch::AutoLaunch(Options options)
    : m_options(std::move(options))
{ }

AutoLaunch::Options AutoLaunch::defaultOptions()
{
    // The folder is looked up at each use: the process-wide instance never
    // writes into the folder of an environment that has gone.
    return { QLatin1String(kDisplayName), QCoreApplication::applicationFilePath(), {}, {} };
}

QString AutoLaunch::defaultEntryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("autostart/") + schemeFromAppNameEn() + QStringLiteral(".desktop"));
}

QString AutoLaunch::entryPath() const
{
    return m_options.entryPath.isEmpty() ? defaultEntryPath() : m_options.entryPath;
}

QString AutoLaunch::execLine() const
{
    return DesktopEntry::execArgument(m_options.executablePath);
}

// The optional keeps "failed" apart from an answer of false. isEnable passes that difference on,
// while enable and disable fold it into false with value_or. Exceptions not derived from
// std::exception are not caught.
template <typename Fn>
auto AutoLaunch::guard(const QString& label, Fn action) const -> std::optional<decltype(action())>
{
    try {
        return action();
    } catch (const std::exception& error) {
        commonPrint().log(QStringLiteral("[autolaunch] ") + label + QStringLiteral(" 失败: ")
                          + QString::fromUtf8(error.what()));
        // A callback in the options replaces the crash reporter; it does not run in addition to
        // it.
        if (m_options.reportIssue)
            m_options.reportIssue(QStringLiteral("autolaunch_failed"), label);
        else
            CrashReporter::instance().reportIssue(QStringLiteral("autolaunch_failed"), label);
        return std::nullopt;
    }
}

std::optional<bool> AutoLaunch::isEnable() const
{
    return guard(QStringLiteral("isEnabled"), [this] {
        const QString path = entryPath();
        const auto entry = DesktopEntry::read(path);
        if (!entry)
            throw std::runtime_error("cannot read " + path.toStdString());
        if (entry->isEmpty())
            return false;
        // Compares with the line enable would write now, so an entry left for an executable at
        // another path counts as off. The two flags are tested for the one value that switches the
        // entry off, in any letter case; other values leave it on.
        return entry->value(QStringLiteral("Exec")) == execLine()
            && entry->value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) != 0
            && entry->value(QStringLiteral("X-GNOME-Autostart-enabled"))
                   .compare(QLatin1String("false"), Qt::CaseInsensitive)
            != 0;
    });
}

void AutoLaunch::ensureAutostartDir() const
{
    const QString dir = QFileInfo(entryPath()).absolutePath();
    // Not final: enable goes on to the write, and a failure there is what gets reported.
    if (!QDir().mkpath(dir))
        commonPrint().log(QStringLiteral("[autolaunch] 建 StartupApproved 键失败(继续尝试): cannot create ") + dir);
}

bool AutoLaunch::enable()
{
    ensureAutostartDir();
    return guard(QStringLiteral("enable"),
                 [this] {
                     const QString path = entryPath();
                     // Built from scratch rather than from the entry on disk, so a Hidden key
                     // found there is not carried into this object.
                     DesktopEntry entry;
                     entry.values = {
                         { QStringLiteral("Type"), QStringLiteral("Application") },
                         { QStringLiteral("Name"), m_options.appName },
                         { QStringLiteral("Exec"), execLine() },
                         { QStringLiteral("Terminal"), QStringLiteral("false") },
                         { QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true") },
                     };
                     if (!entry.writeTo(path))
                         throw std::runtime_error("cannot write " + path.toStdString());
                     return true;
                 })
        .value_or(false);
}

bool AutoLaunch::disable()
{
    return guard(QStringLiteral("disable"),
                 [this] {
                     const QString path = entryPath();
                     QFile file(path);
                     // A file that is already absent counts as success, so disabling twice is
                     // fine.
                     if (file.exists() && !file.remove())
                         throw std::runtime_error("cannot remove " + path.toStdString());
                     return true;
                 })
        .value_or(false);
}

void AutoLaunch::updateStatus(bool want)
{
    const std::optional<bool> now = isEnable();
    // An empty optional equals neither true nor false. With an unreadable entry and want false,
    // the comparison fails and disable tries to remove the file. The results of both calls are
    // dropped, so a failure shows just in what guard logs and reports.
    if (now == want)
        return;
    if (want)
        enable();
    else
        disable();
}

AutoLaunch& autoLaunch()
{
    static AutoLaunch* instance = new AutoLaunch(AutoLaunch::defaultOptions()); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
