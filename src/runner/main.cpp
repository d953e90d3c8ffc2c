// The program the user starts: one copy per user (a later start hands its
// link to the first and ends), the application library's boot sequence, the
// main window with the start-up gate, a watch on the boot log, and an orderly
// end on SIGTERM, SIGINT, SIGHUP or the end of the session.

#include "account/services/zuvi_image_cache_manager.h"
#include "app/boot/app_main.h"
#include "app/boot/application_composition.h"
#include "app/boot/application_view.h"
#include "app/boot/bootstrap_gate.h"
#include "app/boot/web_view_loader.h"
#include "app/controller/app_controller.h"
#include "common/allocator_settings.h"
#include "common/async/detached_task.h"
#include "common/boot_diagnostics.h"
#include "desktop/activation_channel.h"
#include "desktop/app_links.h"
#include "desktop/boot_log_watcher.h"
#include "desktop/connection_guardian.h"
#include "desktop/instance_handoff.h"
#include "desktop/session_end_watch.h"
#include "desktop/single_instance_lock.h"
#include "desktop/termination_signals.h"
#include "desktop/window.h"
#include "desktop/window_ext_manager.h"
#include "ui/board_notification.h"
#include "views/chat/chat_identity_reader.h"
#include "views/signin/panel_failure_services.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

namespace {

using namespace kestivo;

/// The program has to end: through the window container's exit path once
/// the application runs, straight to the shutdown before.
void requestTermination()
{
    if (ApplicationView::current())
        windowExtManager().handleMethodCall(QStringLiteral("shouldTerminate"));
    else
        detachTask(shutdownApplication());
}

QCoro::Task<> start(QQmlApplicationEngine& engine, BootstrapGate& gate, QStringList args)
{
    const BootOutcome outcome = co_await appMain(engine, args);
    if (!outcome.started) {
        // Nothing of the application runs: a start while the user reads why
        // must not be handed to this copy, and this copy ends once read.
        singleInstanceLock().release();
        reportStoppedStart(outcome.problem, [] { QCoreApplication::exit(1); });
        co_return;
    }
    auto* quickWindow = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    window().attach(quickWindow);
    co_await gate.run();
}

} // namespace

int main(int argc, char* argv[])
{
    // The same program watches over a connected client from beside it (see
    // ConnectionGuardian): no window, no lock, no boot.
    if (isConnectionGuardianCall(argc, argv))
        return runConnectionGuardian(argc, argv);
    // A quit asked for at any moment of the start is taken, not fatal: it
    // waits until the program can end through its own exit path.
    TerminationSignals::installHandlers();
    applyAllocatorSettings();
    // The verification page's web engine shares the window's GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestivo"));
    QApplication::setOrganizationName(QStringLiteral("Kestivo"));
    QApplication::setApplicationVersion(QStringLiteral(KESTIVO_VERSION "+" KESTIVO_BUILD_NUMBER));
    // The window's close button hides or ends through the shell; the last
    // window going away is no reason to end on its own.
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    // One copy per user: a later start hands its link (or only a request to
    // show the window) to the first and ends with code 0.
    ActivationServer activation;
    InstanceHandoff handoff { singleInstanceLock(), activation, appLinks(), ActivationServer::defaultPath(),
                              [] { detachTask(window().show()); } };
    const std::optional<QString> link = InstanceHandoff::linkFromArguments(args);
    using Outcome = InstanceHandoff::Outcome;
    Outcome outcome = Outcome::unanswered;
    bool decided = false;
    [](InstanceHandoff& h, std::optional<QString> startLink, Outcome& outcomeOut, bool& decidedOut) -> QCoro::Task<> {
        const Outcome result = co_await h.start(std::move(startLink));
        outcomeOut = result;
        decidedOut = true;
        QCoreApplication::exit(0);
    }(handoff, link, outcome, decided);
    if (!decided)
        app.exec();
    if (outcome != Outcome::first) {
        const char* what = outcome == Outcome::handedOver
            ? (link ? "it was handed the link and asked to show its window" : "it was asked to show its window")
            : (link ? "it did not answer, so the link was not handed over"
                    : "it did not answer, so its window was not shown");
        std::fprintf(stderr, "Kestivo is already running; %s.\n", what);
        return 0;
    }

    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, [](int) { requestTermination(); });
    SessionEndWatch sessionEnd;
    QObject::connect(&sessionEnd, &SessionEndWatch::sessionEnding, [] { requestTermination(); });
    sessionEnd.watch(app);

    BootLogWatcher watcher(BootDiagnostics::logFilePath());
    watcher.start();

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    // Remote images of the pages load through the cache and its proxy fallback.
    account::ZuviImageCacheManager::instance().installOn(engine);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    // Failure dialogs diagnose an unreachable panel and offer the
    // controller's log export; the panel's human check opens a web page.
    PanelFailureServices failureServices([]() -> QCoro::Task<bool> {
        ApplicationView* current = ApplicationView::current();
        if (!current)
            co_return false;
        co_return co_await current->controller().exportLogs();
    });
    BoardNotification::setServices(&failureServices);

    BootstrapGate::Steps steps = BootstrapGate::defaultSteps();
    // This program again, beside it while connected: it outlives the
    // composition, whose controller arms it.
    std::unique_ptr<ConnectionGuardian> guardian;
    std::unique_ptr<ApplicationComposition> composition;
    steps.makeApplication = [&composition, &guardian, &engine] {
        guardian = std::make_unique<ConnectionGuardian>(QCoreApplication::applicationFilePath(),
                                                        GuardedSession::ofThisClient());
        composition = std::make_unique<ApplicationComposition>(
            qobject_cast<QQuickWindow*>(engine.rootObjects().value(0)), guardian.get());
    };
    BootstrapGate gate(std::move(steps));
    BootstrapGate::setCurrent(&gate);
    // The support chat docks into the main window and greets the signed-in
    // visitor by name.
    ChatPanelWiring chatWiring;
    chatWiring.hostWindow = [&engine] { return qobject_cast<QWindow*>(engine.rootObjects().value(0)); };
    chatWiring.identity
        = [&composition] { return composition ? readChatIdentity(composition->view().holders()) : std::nullopt; };
    // The web engine loads only when a page first needs a web view.
    auto webViews = std::make_unique<WebViewLoader>(std::move(chatWiring));
    webViews->install();

    detachTask(start(engine, gate, args));
    const int code = app.exec();
    // The chat panel lives inside the main window: it goes first.
    webViews.reset();
    // The pages go before the objects they bind to.
    qDeleteAll(engine.rootObjects());
    composition.reset();
    BootstrapGate::setCurrent(nullptr);
    BoardNotification::setServices(nullptr);
    // What the parts handed to deleteLater on their way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
