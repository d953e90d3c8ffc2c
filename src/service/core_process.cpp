#include "service/core_process.h"

#include "common/core_override_variables.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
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

SpawnedProcess spawnProcess(const QString& program, const QStringList& arguments)
{
    SpawnedProcess result;
    int out[2] = { -1, -1 };
    int err[2] = { -1, -1 };
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        result.error = qt_error_string(errno);
        for (int fd : { out[0], out[1], err[0], err[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
        return result;
    }

    const QByteArray nativeProgram = QFile::encodeName(program);
    std::vector<QByteArray> argumentBytes { nativeProgram };
    for (const QString& argument : arguments)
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The helper blocks the signals it handles itself; the core starts with
    // a clean mask and default dispositions.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int status = ::posix_spawn(&pid, nativeProgram.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    if (status != 0) {
        ::close(out[0]);
        ::close(err[0]);
        result.error = qt_error_string(status);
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
