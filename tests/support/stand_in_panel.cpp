/*
 * Runs the zuvi-sim-panel program and learns its port from the line it prints. A result of 0 means
 * that no such line was seen before the program ended or ten seconds passed. Stopping kills the
 * process and waits for its end, and does nothing if it is not running.
 */
#include "support/stand_in_panel.h"

#include "support/async_test.h"
#include "support/child_process.h"

#include <QRegularExpression>

namespace kestivo::test {

quint16 startStandInPanel(QProcess& process, const QStringList& arguments)
{
    endWithTestProgram(process);
    process.start(QStringLiteral(KESTIVO_BIN_DIR "/zuvi-sim-panel"), arguments);
    const QRegularExpression portLine(QStringLiteral("listening on [^\\s:]+:(\\d+)\\s*$"),
                                      QRegularExpression::MultilineOption);
    QByteArray seen;
    waitUntil(
        [&] {
            process.waitForReadyRead(20);
            seen += process.readAllStandardOutput();
            return portLine.match(QString::fromUtf8(seen)).hasMatch() || process.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(10));
    const auto match = portLine.match(QString::fromUtf8(seen));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

void stopStandInPanel(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

} // namespace kestivo::test
