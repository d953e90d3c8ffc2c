/*
 * Plugs desktop services into static function slots of the panel side. The slots belong to classes
 * rather than objects, so the process has one set of them and a second install overwrites the
 * first. The panel code calls through the slots, and the single registration returned here empties
 * all five together.
 */
#include "app/boot/panel_hooks.h"

#include "account/panel/captcha_gate.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_diagnosis.h"
#include "common/async/detached_task.h"
#include "desktop/os_proxy.h"
#include "desktop/proxy_platform.h"
#include "desktop/web_view_environment.h"
#include "state/global_state.h"
#include "ui/dialog_service.h"

namespace kestivo {

namespace {

QCoro::Task<std::optional<account::PanelDiagnosis::OsProxyReading>> readOsProxy(int ourPort)
{
    const std::optional<OsProxy> os = co_await readOsSystemProxy();
    // Nullopt means that the desktop gave no reading at all; a proxy that is merely off still
    // yields a reading, with enabled false.
    if (!os)
        co_return std::nullopt;
    account::PanelDiagnosis::OsProxyReading reading;
    reading.enabled = os->enabled;
    reading.port = os->port();
    reading.foreign = isForeignOsProxy(*os, ourPort);
    co_return reading;
}

} // namespace

HookRegistrations installPanelHooks()
{
    using account::PanelDiagnosis;
    PanelDiagnosis::osProxyReader = [](int ourPort) { return readOsProxy(ourPort); };
    // Presence alone counts as running, so a run time of zero is already true.
    PanelDiagnosis::coreRunning = [] { return globalState().appState().runTime.has_value(); };
    PanelDiagnosis::ourMixedPort
        = []() -> std::optional<int> { return globalState().config().patchClashConfig.mixedPort; };
    account::CustomerServiceHelper::openExternal = [](const QString& url) { detachTask(launchExternalSafely(url)); };
    account::CaptchaGate::errorToast
        = [](const QString& message) { DialogService::showNotifier(message, ToastKind::error); };
    HookRegistrations registrations;
    // Undoing writes null instead of restoring earlier values, so one set of registrations has to
    // be released before another install, or the newer hooks are emptied with it.
    registrations.push_back(HookRegistration::undoing([] {
        account::PanelDiagnosis::osProxyReader = nullptr;
        account::PanelDiagnosis::coreRunning = nullptr;
        account::PanelDiagnosis::ourMixedPort = nullptr;
        account::CustomerServiceHelper::openExternal = nullptr;
        account::CaptchaGate::errorToast = nullptr;
    }));
    return registrations;
}

} // namespace kestivo
