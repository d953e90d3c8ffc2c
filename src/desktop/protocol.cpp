/*
 * Registers a URL scheme with the Linux desktop in two steps: it writes a desktop entry, then has
 * xdg-mime make that entry the default. Either step, or the scheme check before them, can set a
 * failure text. An empty text at the end means success; otherwise it is logged and the result is
 * false.
 */
#include "desktop/protocol.h"

#include "common/log/common_print.h"
#include "core/helper/helper_names.h"
#include "desktop/command_runner.h"
#include "desktop/desktop_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kestivo {

Protocol::Protocol(Options options)
    : m_options(std::move(options))
{ }

Protocol::Options Protocol::defaultOptions()
{
    return { QLatin1String(kDisplayName), QCoreApplication::applicationFilePath(),
             QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                 .filePath(QStringLiteral("applications")) };
}

bool Protocol::isValidScheme(const QString& scheme)
{
    // One to 32 characters. Upper case is refused, and so is "/", which keeps the file name built
    // from the scheme inside the applications folder.
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9+.-]{0,31}$"));
    return pattern.match(scheme).hasMatch();
}

QString Protocol::entryFileName(const QString& scheme)
{
    return scheme + QStringLiteral("-handler.desktop");
}

// The scheme is taken by value because it is used again after the co_await, when a caller's string
// might be gone.
QCoro::Task<bool> Protocol::registerScheme(QString scheme)
{
    QString failure;
    if (!isValidScheme(scheme)) {
        failure = QStringLiteral("invalid scheme");
    } else {
        const QString mime = QStringLiteral("x-scheme-handler/") + scheme;
        DesktopEntry entry;
        // Exec ends in "%u", which the desktop replaces with the opened link; it is added after
        // execArgument so that it stays a separate argument. NoDisplay keeps the entry out of
        // application menus.
        entry.values = {
            { QStringLiteral("Type"), QStringLiteral("Application") },
            { QStringLiteral("Name"), m_options.appName },
            { QStringLiteral("Exec"), DesktopEntry::execArgument(m_options.executablePath) + QStringLiteral(" %u") },
            { QStringLiteral("MimeType"), mime + QLatin1Char(';') },
            { QStringLiteral("NoDisplay"), QStringLiteral("true") },
            { QStringLiteral("Terminal"), QStringLiteral("false") },
        };
        const QString path = QDir(m_options.applicationsDir).filePath(entryFileName(scheme));
        // Written before xdg-mime runs, since that command refers to the entry by its file name.
        if (!entry.writeTo(path)) {
            failure = QStringLiteral("cannot write ") + path;
        } else {
            const QStringList arguments { QStringLiteral("default"), entryFileName(scheme), mime };
            const CommandResult result = co_await CommandRunner::run(QStringLiteral("xdg-mime"), arguments);
            // A command that never started has no meaningful exit code, so the two cases get
            // different texts.
            if (!result.succeeded())
                failure = result.started ? QStringLiteral("xdg-mime exit code %1").arg(result.exitCode)
                                         : QStringLiteral("xdg-mime not available");
        }
    }
    if (failure.isEmpty())
        co_return true;
    commonPrint().log(QStringLiteral("[Protocol.register] scheme=") + scheme
                      + QStringLiteral(" 失败 (跳过, 不影响启动): ") + failure);
    co_return false;
}

Protocol& protocol()
{
    static Protocol* instance = new Protocol(Protocol::defaultOptions()); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
