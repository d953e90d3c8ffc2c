/*
 * Runs the background service as one sequence: log, global state, controller, then the network
 * change coordinator. Each step uses what the earlier ones prepared. Afterwards the coordinator
 * drives the work by calling handleNetChange, which talks to the core through the controller made
 * here. The outside effects of the start-up are replaceable functions in Services, and
 * defaultServices supplies the real ones.
 */
#include "app/boot/service_entry.h"

#include "common/log/common_print.h"
#include "common/log/file_log_sink.h"
#include "common/security/data_protection.h"
#include "common/storage/app_path.h"
#include "core/mihomo/mihomo_controller.h"
#include "core/plugins/power_events.h"
#include "desktop/network_change_coordinator.h"
#include "state/global_state.h"

#include <QDir>

namespace kestivo {

ServiceEntry::Services ServiceEntry::defaultServices()
{
    return Services {
        .openLog = [](QString suffix) -> QCoro::Task<> { co_await FileLogSink::instance().init(suffix); },
        .initGlobalState = []() -> QCoro::Task<> {
            // The configuration's protected values open only with the key.
            co_await DataProtection::instance().loadLogged();
            co_await globalState().init();
        },
        .log = [](const QString& line) { commonPrint().log(line); },
    };
}

ServiceEntry::ServiceEntry(Services services)
    : m_services(std::move(services))
{ }

ServiceEntry::~ServiceEntry() = default;

QCoro::Task<> ServiceEntry::run(QStringList args)
{
    // Set before the first await, so that opening the log and loading the state already see
    // service mode.
    globalState().serviceMode = true;
    co_await m_services.openLog(QStringLiteral("service"));
    co_await m_services.initGlobalState();
    m_controller
        = std::make_unique<MihomoController>(QStringLiteral("localhost"), quint16(0),
                                             QDir(appPath().homeDirPath()).filePath(QStringLiteral("mihomo-ctl.sock")));
    // The callback below keeps this raw pointer. It stays valid on destruction because
    // m_coordinator is declared after m_controller and is therefore destroyed first.
    MihomoController* controller = m_controller.get();
    auto log = m_services.log.function();
    m_coordinator = std::make_unique<NetworkChangeCoordinator>(
        [controller, log](bool handover) -> QCoro::Task<> { co_await handleNetChange(*controller, handover, log); },
        log);
    // Network events and the tunnel come through the platform's VPN service
    // channel, which this platform does not have.
    if (args.contains(QStringLiteral("quick")) && vpn()) {
        // Both endings only write a log line; no tunnel is started from here, even with "quick".
        m_services.log(QStringLiteral("[service] 隧道由原生通道启动"));
        co_return;
    }
    m_services.log(QStringLiteral("[service] 隧道由界面或原生发起,本入口不自动建"));
}

QCoro::Task<> ServiceEntry::handleNetChange(MihomoController& controller, bool handover,
                                            std::function<void(const QString&)> log)
{
    // The reference is good across the awaits because log is a by-value parameter and lives in the
    // coroutine frame. An empty function drops the line.
    auto write = [&log](const QString& line) {
        if (log)
            log(line);
    };
    // Flushed for both kinds of event. A false result is only logged and does not stop the
    // connections from being closed.
    const bool dns = co_await controller.flushDnsCache();
    const QString dnsText = dns ? QStringLiteral("true") : QStringLiteral("false");
    if (!handover) {
        write(QStringLiteral("[netchange] 网络事件(非切网),只清 DNS 缓存: ") + dnsText);
        co_return;
    }
    const bool closed = co_await controller.closeConnections();
    // A handover where the flush worked and the closing did not logs "dns=true conn=false".
    write(QStringLiteral("[netchange] 切网清理: dns=%1 conn=%2")
              .arg(dnsText, closed ? QStringLiteral("true") : QStringLiteral("false")));
}

} // namespace kestivo
