#include "service/core_process.h"

#include "common/core_override_variables.h"

#include "service/core_args.h"
#include "service/unique_fd.h"

#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestivo::helper {

namespace {

bool isOverride(const char* entry)
{
    const char* equals = std::strchr(entry, '=');
    const std::size_t length = equals ? std::size_t(equals - entry) : std::strlen(entry);
    for (const char* name : kCoreOverrideVariables) {
        if (std::strlen(name) == length && ::strncasecmp(name, entry, length) == 0)
            return true;
    }
    return false;
}

} // namespace

quint64 coreCapabilityMask()
{
    return (quint64(1) << CAP_NET_ADMIN) | (quint64(1) << CAP_NET_BIND_SERVICE) | (quint64(1) << CAP_NET_RAW);
}

CoreIdentity homeOwner(int homeFd)
{
    struct stat info { };
    if (::fstat(homeFd, &info) != 0)
        return {};
    CoreIdentity identity { info.st_uid, info.st_gid };
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        identity.gid = found->pw_gid;
    return identity;
}

namespace {

/// Between fork and exec only system calls: the child of a threaded process
/// must not allocate or take locks. Reports errno on the error pipe.
[[noreturn]] void failChild(int errorFd)
{
    const int error = errno;
    while (::write(errorFd, &error, sizeof error) < 0 && errno == EINTR) { }
    ::_exit(127);
}

/// Drops to the core's identity with exactly the capabilities in mask:
/// bounding set cut first (while CAP_SETPCAP is held), then the ids, then
/// the sets, with the ambient set raised so that the exec keeps them.
bool becomeCore(const CoreIdentity& identity, quint64 mask)
{
    for (int cap = 0; cap < 64; ++cap) {
        if (!(mask & (quint64(1) << cap)) && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL)
            return false;
    }
    if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || ::setgroups(0, nullptr) != 0
        || ::setresgid(identity.gid, identity.gid, identity.gid) != 0
        || ::setresuid(identity.uid, identity.uid, identity.uid) != 0)
        return false;
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    for (int word = 0; word < 2; ++word) {
        const auto bits = quint32(mask >> (32 * word));
        data[word].effective = bits;
        data[word].permitted = bits;
        data[word].inheritable = bits;
    }
    if (::syscall(SYS_capset, &header, data) != 0)
        return false;
    for (int cap = 0; cap < 64; ++cap) {
        if ((mask & (quint64(1) << cap)) && ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, cap, 0, 0) != 0)
            return false;
    }
    return ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) == 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

} // namespace

SpawnedProcess spawnProcess(const CoreLaunch& launch)
{
    SpawnedProcess result;
    int out[2] = { -1, -1 };
    int err[2] = { -1, -1 };
    int status[2] = { -1, -1 };
    auto closeAll = [&] {
        for (int fd : { out[0], out[1], err[0], err[1], status[0], status[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
    };
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0) {
        result.error = qt_error_string(errno);
        closeAll();
        return result;
    }
    // Copies above the numbers the child moves them to, so that no dup2
    // overwrites a source that is still needed.
    // The error pipe is copied too, so that it is neither overwritten by a
    // dup2 nor closed with the helper's other descriptors before the exec.
    const int sources[] = { out[1], err[1], launch.homeFd, launch.configFd, launch.executableFd, status[1] };
    std::vector<UniqueFd> high;
    for (int fd : sources) {
        high.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
        if (!high.back().valid()) {
            result.error = qt_error_string(errno);
            closeAll();
            return result;
        }
    }
    constexpr int kExecutableFd = 5;

    std::vector<QByteArray> argumentBytes { launch.program.toUtf8() };
    for (const QString& argument : launch.arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (auto& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (!isOverride(*entry))
            envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    const quint64 mask = coreCapabilityMask();

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int errorFd = high.back().get();
        // The helper blocks the signals it handles itself; the core starts
        // with a clean mask and default dispositions.
        struct sigaction defaults { };
        defaults.sa_handler = SIG_DFL;
        for (int signal : { SIGPIPE, SIGTERM, SIGINT })
            ::sigaction(signal, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int targets[] = { STDOUT_FILENO, STDERR_FILENO, kCoreHomeFd, kCoreConfigFd, kExecutableFd };
        for (std::size_t i = 0; i < std::size(targets); ++i) {
            if (::dup2(high[i].get(), targets[i]) < 0)
                failChild(errorFd);
        }
        // Nothing else of the helper's reaches the core, even a descriptor
        // opened without close-on-exec; they close at the exec, which keeps
        // the error pipe open until then.
        if (::close_range(kExecutableFd + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            failChild(errorFd);
        if (::fchdir(kCoreHomeFd) != 0 || !becomeCore(launch.identity, mask))
            failChild(errorFd);
        // The descriptor of a script must stay open for its interpreter.
        ::fexecve(kExecutableFd, argv.data(), envp.data());
        failChild(errorFd);
    }
    // The parent's copies go first: the error pipe ends only when no
    // writer is left.
    high.clear();
    ::close(out[1]);
    ::close(err[1]);
    ::close(status[1]);
    out[1] = err[1] = status[1] = -1;
    if (pid < 0) {
        result.error = qt_error_string(errno);
        closeAll();
        return result;
    }
    int childError = 0;
    ssize_t got = -1;
    do {
        got = ::read(status[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    status[0] = -1;
    if (got == sizeof childError) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) { }
        result.error = qt_error_string(childError);
        closeAll();
        return result;
    }
    result.pid = pid;
    result.stdoutFd = out[0];
    result.stderrFd = err[0];
    return result;
}

ChildState pollChild(pid_t pid)
{
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0)
        return ChildState::Running;
    if (done == pid)
        return ChildState::Ended;
    return ChildState::Unknown;
}

void terminateChild(pid_t pid, std::chrono::milliseconds grace)
{
    // A polite stop first: a core in TUN mode removes its routes on SIGTERM.
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pollChild(pid) != ChildState::Running)
            return;
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace kestivo::helper
