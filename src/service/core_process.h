#pragma once

// Starting the core as a child process with its standard output and standard
// error on pipes, and stopping it.

#include <QString>
#include <QStringList>

#include <chrono>
#include <sys/types.h>

namespace kestivo::helper {

struct SpawnedProcess {
    pid_t pid = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    QString error; ///< the system's error text when the start failed

    bool ok() const { return pid > 0; }
};

/// Starts program with arguments; the environment is the helper's own less
/// the override variables (names compared without letter case).
SpawnedProcess spawnProcess(const QString& program, const QStringList& arguments);

/// Whether a child has ended, without waiting; reaps it when it has.
enum class ChildState { Running, Ended, Unknown };
ChildState pollChild(pid_t pid);

/// Stops a child: SIGTERM, then SIGKILL after grace, and waits for its end
/// without a time limit.
void terminateChild(pid_t pid, std::chrono::milliseconds grace);

} // namespace kestivo::helper
