#pragma once

// Peer processes that a test starts end with the test program, also when it
// crashes, so that a failed run leaves no stand-in behind.

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

namespace kestivo::test {

inline void endWithTestProgram(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace kestivo::test
