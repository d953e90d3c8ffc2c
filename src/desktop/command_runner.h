#pragma once

// Runs a desktop tool (gsettings, xdg-mime, …) with a fixed argument list:
// never through a shell, with a time limit and a bound on what it may print.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace kestivo {

struct CommandResult {
    /// The program was found and started.
    bool started = false;
    /// It ended by itself within the time limit.
    bool finished = false;
    /// Its exit code when it finished normally, else -1.
    int exitCode = -1;
    /// Its standard output, cut at the bound.
    QByteArray output;

    bool succeeded() const { return finished && exitCode == 0; }
};

class CommandRunner {
public:
    static constexpr std::chrono::milliseconds kDefaultLimit { 10000 };
    static constexpr qsizetype kOutputLimit = 64 * 1024;

    /// program is looked up on PATH; a program that is not there does not start.
    static QCoro::Task<CommandResult> run(QString program, QStringList arguments,
                                          std::chrono::milliseconds limit = kDefaultLimit);
};

} // namespace kestivo
