/*
 * Carries signals from the handler to the event loop through a socket pair: onSignal writes the
 * number as one byte, and the notifier's callback reads it and emits received. The pair is global
 * because a signal handler has no object to work on.
 */
#include "desktop/termination_signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestivo {

namespace {

int g_pipe[2] = { -1, -1 };

void onSignal(int number)
{
    // The handler may interrupt code that is about to read errno, so the value is put back after
    // write.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void TerminationSignals::installHandlers()
{
    if (g_pipe[0] >= 0)
        return;
    // Made before the handlers go in, so they always have a descriptor to write to. Non-blocking
    // ends keep a full buffer from hanging the handler and let the read loop stop when empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    installHandlers();
    if (g_pipe[0] < 0)
        return;
    // A signal taken before this point waits in the pipe and is read as soon
    // as the event loop runs.
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            Q_EMIT received(byte);
    });
}

TerminationSignals::~TerminationSignals()
{
    // Back to the default action, so that a later signal ends the process instead of writing a
    // byte nobody reads.
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(number, &action, nullptr);
}

} // namespace kestivo
