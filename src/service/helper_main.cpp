#include "service/helper_main.h"

#include "service/core_controller.h"
#include "service/helper_server.h"
#include "service/installer_mode.h"
#include "service/session_watcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace kestivo::helper {

namespace {

/// SIGTERM from the service manager: stop the core, then end.
void stopOnTerminate(QCoreApplication& app, const std::shared_ptr<CoreController>& controller)
{
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    const int fd = ::signalfd(-1, &terminate, SFD_CLOEXEC);
    if (fd < 0)
        return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [controller] {
        controller->stopCoreLocked();
        std::_Exit(0);
    });
}

} // namespace

int helperMain(int argc, char* argv[])
{
    // Blocked before any thread exists, so that only the signalfd sees it.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // Anyone can set INVOCATION_ID; only root is taken for the service.
    const bool managed = qEnvironmentVariableIsSet("INVOCATION_ID") && ::geteuid() == 0;
    if (managed)
        ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (const auto mode = installerModeOf(arguments))
        return runInstallerMode(*mode, arguments);

    if (::geteuid() != 0) {
        std::fputs("helper: not started by SCM and not elevated, refusing to serve\n", stderr);
        return 0;
    }

    HelperSettings settings(arguments);
    const quint16 port = settings.resolvePort();
    auto controller = CoreController::create(settings);
    HelperServer server(controller);
    QString error;
    // Under the service manager the port is bound by root at boot and handed
    // over, so that no user can take it while the helper is down.
    const int activated = takeActivationSocket();
    const bool listening
        = activated >= 0 ? server.adoptListener(activated, port, &error) : server.listenOn(port, &error);
    if (!listening) {
        std::fprintf(stderr, "error binding to 127.0.0.1:%u: %s\n", unsigned(port), qPrintable(error));
        return 1;
    }
    if (managed) {
        stopOnTerminate(app, controller);
        new SessionWatcher(
            SessionWatcher::defaultDirectory(),
            [controller](const QString& session) {
                std::thread([controller, session] { controller->stopCoreOnLogoff(session); }).detach();
            },
            &app);
    }
    return app.exec();
}

} // namespace kestivo::helper
