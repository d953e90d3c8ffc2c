// ZuviCore stand-in: the part of the proxy core's command line, configuration
// and controller that the client relies on, with a mixed inbound that really
// moves traffic.

#include "behaviours.h"
#include "config_document.h"
#include "core_log.h"
#include "core_options.h"
#include "core_runtime.h"
#include "proxy_providers.h"
#include "upstream_core.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

using namespace kestivo::zuvicore;

namespace {

// The handler writes to signalPipe[1] and the event loop reads from signalPipe[0]. Both stay -1
// until pipe() succeeds, so main creates the pipe before it installs the handlers.
int signalPipe[2] = { -1, -1 };

// Runs in signal context, where Qt and the log must not be called; write() is allowed there. The
// signal number travels as one byte, so SIGTERM arrives as 15.
void onSignal(int number)
{
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Prints the reason as a log line, then the verdict, both on the same stream. The returned 1 is
// meant as the exit status.
int failTest(const QString& file, const QString& reason, bool toStderr)
{
    CoreLog::printRaw(QString::fromUtf8(CoreLog::formatLine(LogLevel::error, reason)).trimmed(), toStderr);
    CoreLog::printRaw(QStringLiteral("configuration file %1 test failed").arg(file), toStderr);
    return 1;
}

} // namespace

// Exits with 2 for a bad command line, with 1 when the behaviours, the configuration, the pipe or
// the start fails, and with 0 after a version or test run. Otherwise the event loop's code is
// returned.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    CoreOptions options;
    QString error;
    if (!CoreOptions::parse(app.arguments(), options, error)) {
        CoreLog::printRaw(error, true);
        return 2;
    }
    // Loaded before the version and test branches, because both depend on it.
    auto behaviours = Behaviours::load(options.home, error);
    if (!behaviours) {
        CoreLog::printRaw(QString::fromUtf8(CoreLog::formatLine(LogLevel::error, error)).trimmed(), true);
        return 1;
    }
    // The option can only switch upstream on; it never clears what the behaviours set. It must
    // come before the dialect and the output stream are chosen.
    if (options.upstream)
        behaviours->upstream = true;
    const auto dialect = behaviours->upstream ? ConfigDocument::Dialect::upstream : ConfigDocument::Dialect::own;
    // The upstream core logs why it refuses a document on standard output,
    // with the rest of its log.
    const bool refusalsToStderr = !behaviours->upstream;

    if (options.version) {
        CoreLog::printRaw(
            behaviours->upstream
                ? CoreOptions::versionLine(QLatin1String(UpstreamCore::version), QLatin1String(UpstreamCore::build))
                : CoreOptions::versionLine(QLatin1String(CoreRuntime::version), QStringLiteral("(ZuviCore stand-in)")),
            false);
        return 0;
    }

    if (options.test) {
        // No signal handler is installed yet, so SIGTERM still ends a hanging test run.
        if (behaviours->hangTestRun) {
            while (true)
                QThread::sleep(3600);
        }
        try {
            const ConfigDocument document = ConfigDocument::load(options.file, dialect);
            ProxyProviders().load(document.json(), options.home); // checks the provider paths
        } catch (const ConfigError& e) {
            return failTest(options.file, e.message(), refusalsToStderr);
        }
        CoreLog::printRaw(QStringLiteral("configuration file %1 test is successful").arg(options.file), false);
        return 0;
    }

    // Printed before the configuration is read, so these lines appear even when the document is
    // refused.
    for (const QString& line : behaviours->printLines)
        CoreLog::printRaw(line, false);
    for (const QString& line : behaviours->printStderrLines)
        CoreLog::printRaw(line, true);

    ConfigDocument document;
    try {
        document = ConfigDocument::load(options.file, dialect);
    } catch (const ConfigError& e) {
        CoreLog::printRaw(QString::fromUtf8(CoreLog::formatLine(LogLevel::error, e.message())).trimmed(),
                          refusalsToStderr);
        return 1;
    }

    if (::pipe(signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Writing to a closed pipe or socket then returns an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Brings the signal into the event loop, where logging and quitting are allowed. A signal that
    // comes earlier waits in the pipe.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        CoreLog::instance().warning(QStringLiteral("received signal %1, shutting down").arg(int(byte)));
        QCoreApplication::quit();
    });

    CoreRuntime runtime(options.home, options.file, *behaviours);
    try {
        runtime.start(document);
    } catch (const ConfigError& e) {
        CoreLog::printRaw(QString::fromUtf8(CoreLog::formatLine(LogLevel::error, e.message())).trimmed(),
                          refusalsToStderr);
        return 1;
    }
    if (behaviours->crashAfterSeconds) {
        const int seconds = *behaviours->crashAfterSeconds;
        // A value of 3 fires after 3000 ms. _Exit skips destructors and runtime.shutdown(), as a
        // real crash would.
        QTimer::singleShot(seconds * 1000, [seconds] {
            CoreLog::printRaw(QStringLiteral("panic: simulated crash after %1s (behaviours file)").arg(seconds), true);
            std::_Exit(2);
        });
    }
    const int code = app.exec();
    runtime.shutdown();
    return code;
}
