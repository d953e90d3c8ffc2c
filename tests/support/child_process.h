#pragma once

// Peer processes that a test starts end with the test program, also when it
// crashes, so that a failed run leaves no stand-in behind.

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <sys/types.h>

namespace kestivo::test {

inline void endWithTestProgram(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

/// Sends a signal to one process. An id of zero or below names a process
/// group (zero: the test program's own, the test runner included) or every
/// process: such an id, from a process that already ended or an empty pid
/// file, is refused.
inline bool signalProcess(qint64 pid, int signal)
{
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

} // namespace kestivo::test
