/*
 * Connects the line notifier to the controller, the global state and the two places that announce
 * a new remote list. The controller is looked up at each call, since the notifier is made before
 * it exists. Both announcements end in the same reconcile with the lines of the board
 * configuration.
 */
#include "app/nodes/node_line_wiring.h"

#include "account/config/board_config.h"
#include "account/panel/board_initialization_notifier.h"
#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"
#include "common/log/common_print.h"
#include "core/facade/mihomo_core.h"
#include "state/global_state.h"

namespace kestivo {

namespace {

// A free coroutine taking the function by value: its copy lives in the coroutine frame, whereas a
// coroutine lambda would lose its captures with the closure. Without a controller the task simply
// finishes.
QCoro::Task<> applyInBackground(std::function<AppController*()> controller)
{
    if (AppController* c = controller())
        co_await c->applyProfileInBackground(true);
}

QCoro::Task<> closeConnections(std::function<AppController*()> controller)
{
    if (AppController* c = controller())
        co_await c->core().closeConnections();
}

// The shared pointer parameter keeps the notifier alive until the reconcile ends, even if the
// hooks are removed meanwhile.
QCoro::Task<> reconcileWithRemote(std::shared_ptr<NodeLineNotifier> line)
{
    co_await line->reconcile(account::BoardConfig::nodeLines());
}

} // namespace

std::shared_ptr<NodeLineNotifier> makeNodeLine(Preferences& preferences, std::function<AppController*()> controller)
{
    // A run time that has a value is what counts as connected here.
    return std::make_shared<NodeLineNotifier>(
        preferences,
        NodeLineNotifier::Services {
            .applyProfileInBackground = [controller] { return applyInBackground(controller); },
            .isConnected = [] { return globalState().appState().runTime.has_value(); },
            .shouldCloseConnectionsOnSwitch = [] { return globalState().config().appSetting.closeConnections; },
            .closeConnections = [controller] { return closeConnections(controller); },
            .log = [](const QString& text) { commonPrint().log(text); },
        });
}

HookRegistrations reconcileNodeLinesFromPanel(std::shared_ptr<NodeLineNotifier> line, account::SessionServices& session)
{
    HookRegistrations registrations;
    // This hook is static, so it must be cleared by the registration below or it would keep the
    // notifier alive. It starts the reconcile detached, while the session hook returns the task to
    // its caller.
    account::BoardInitializationNotifier::reconcileNodeLines = [line] { detachTask(reconcileWithRemote(line)); };
    registrations.push_back(
        HookRegistration::undoing([] { account::BoardInitializationNotifier::reconcileNodeLines = nullptr; }));
    // The session hands over the names of the list it just read; the lines
    // themselves (hosts included) come from that same list.
    registrations.push_back(session.reconcileNodeLines.set([line](QStringList) { return reconcileWithRemote(line); }));
    return registrations;
}

} // namespace kestivo
