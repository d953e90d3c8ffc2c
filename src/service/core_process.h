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

/// Who the core runs as: the owner of the proven home, holding no
/// capability but those a TUN device needs (ambient, so that they survive
/// the exec without file capabilities).
struct CoreIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
};
/// CAP_NET_ADMIN, CAP_NET_BIND_SERVICE and CAP_NET_RAW as a capability mask.
quint64 coreCapabilityMask();
/// The owner of an open home directory, with the primary group of its
/// account (the directory's group when the account is unknown).
CoreIdentity homeOwner(int homeFd);

struct CoreLaunch {
    QString program; ///< the checked core's path, shown as its name
    int executableFd = -1; ///< the checked core, open for reading
    int homeFd = -1; ///< becomes kCoreHomeFd and the working directory
    int configFd = -1; ///< becomes kCoreConfigFd
    QStringList arguments;
    CoreIdentity identity;
};

/// Starts the core from its descriptors as identity; the environment is the
/// helper's own less the override variables (names compared without letter
/// case).
SpawnedProcess spawnProcess(const CoreLaunch& launch);

/// Whether a child has ended, without waiting; reaps it when it has.
enum class ChildState { Running, Ended, Unknown };
ChildState pollChild(pid_t pid);

/// Stops a child: SIGTERM, then SIGKILL after grace, and waits for its end
/// without a time limit.
void terminateChild(pid_t pid, std::chrono::milliseconds grace);

} // namespace kestivo::helper
