/*
 * Runs a program in a QProcess and returns its result from a coroutine. The end of the process, a
 * failed start or the timer settles one completer, and the code after the wait reads the state of
 * the process to tell the cases apart. Output is collected on the way in a buffer shared with the
 * read handler.
 */
#include "desktop/command_runner.h"

#include "common/async/completer.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace kestivo {

QCoro::Task<CommandResult> CommandRunner::run(QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    CommandResult result;
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        co_return result;

    auto* process = new QProcess();
    QPointer<QProcess> guard(process);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that reads its input gets end of file at once instead of waiting for it.
    process->setStandardInputFile(QProcess::nullDevice());
    auto output = std::make_shared<QByteArray>();
    // Plain connections: QProcess's started() and finished() carry arguments
    // a generic signal awaiter does not bind well; one completer settles the
    // run whatever happens first.
    auto outcome = Completer<bool>::create();
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, output] {
        const QByteArray chunk = process->readAllStandardOutput();
        // Whatever exceeds the bound is read and dropped, so the pipe keeps draining. With 65000
        // bytes held and 1000 arriving, 536 are kept.
        output->append(chunk.left(kOutputLimit - output->size()));
    });
    QObject::connect(process, &QProcess::finished, process, [outcome] { outcome->complete(true); });
    QObject::connect(process, &QProcess::errorOccurred, process, [outcome, process](QProcess::ProcessError error) {
        // Errors reported while the process still runs do not settle the run.
        if (error == QProcess::FailedToStart || process->state() == QProcess::NotRunning)
            outcome->complete(false);
    });
    QTimer::singleShot(limit, process, [outcome] { outcome->complete(false); });
    process->start(executable, arguments);
    co_await outcome->future();

    // The process object may have been destroyed during the wait; the default result is returned
    // then.
    if (!guard)
        co_return result;
    result.started = process->error() != QProcess::FailedToStart;
    if (process->state() == QProcess::NotRunning) {
        const QByteArray rest = process->readAllStandardOutput();
        output->append(rest.left(kOutputLimit - output->size()));
        result.finished = result.started;
        // A crash gives -1 while finished stays true, so succeeded() is false.
        result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        result.output = *output;
        process->deleteLater();
    } else {
        // Over the limit: the tool is stopped and goes once it has ended.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // finished stays false and output stays empty here, even if some had been collected.
        process->kill();
    }
    co_return result;
}

} // namespace kestivo
