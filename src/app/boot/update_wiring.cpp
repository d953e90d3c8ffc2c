/*
 * Builds the update port from callbacks into the running client: connection state, stop and
 * restart of the connection, the resume marker and the exit. The installer is packed into the
 * dialog's dependencies, and these go with the check's notifier into the prompt that is returned.
 * The callbacks that reach the controller hold it by reference, so it has to outlive the port.
 */
#include "app/boot/update_wiring.h"

#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/controller/update_resume.h"
#include "common/async/detached_task.h"
#include "common/storage/key_value_store.h"
#include "desktop/single_instance_lock.h"
#include "desktop/web_view_environment.h"
#include "state/application_hooks.h"
#include "updates/update_installer.h"
#include "views/updates/update_prompt.h"

#include <QPointer>
#include <QProcess>

namespace kestivo {

std::unique_ptr<UpdateCheckPort> makeUpdateCheckPort(AppController& controller)
{
    UpdateInstaller::Deps installer {
        .isConnected = [] { return VpnLifecycleService::instance().isStart(); },
        .disconnect = [&controller]() -> QCoro::Task<> { co_await controller.updateStatus(false); },
        .reconnect = [&controller] { detachTask(controller.updateStatus(true, false)); },
        .markResume = [](bool connected, QString version) -> QCoro::Task<> {
            co_await UpdateResume().markIfConnected(connected, version);
        },
        // The new copy could not take the single-instance lock while this one
        // holds it: it starts once the exit sequence is through.
        .launcher = { .startAfterExit =
                          [&controller](QString program) {
                              // The inner lambda captures nothing: its parameters are kept in the
                              // coroutine's frame, while captures would go with the lambda object
                              // at the end of this statement, long before the exit sequence is
                              // through.
                              detachTask([](AppController* controller, QString program) -> QCoro::Task<> {
                                  co_await controller->handleExit();
                                  singleInstanceLock().release();
                                  // Started detached so that the new process outlives this one.
                                  QProcess::startDetached(program, {});
                              }(&controller, std::move(program)));
                          } },
    };

    UpdateDialogDeps dialog {
        .installer = std::make_shared<const UpdateInstaller>(std::move(installer)),
        .store = KeyValueStore::shared(),
        .openExternal = [](QString url) -> QCoro::Task<bool> { co_return co_await launchExternalSafely(url); },
        .exitApp = [&controller] { detachTask(controller.handleExit()); },
    };
    auto notifier = std::make_shared<UpdateCheckNotifier>(std::make_shared<const UpdateService>());
    return std::make_unique<UpdatePrompt>(std::move(notifier), std::move(dialog), [] {
        // The hook is looked up at each call, so one set later still counts; an unset hook means
        // not signed in.
        const auto& signedIn = applicationHooks().isSignedIn;
        return signedIn && signedIn();
    });
}

} // namespace kestivo
