#pragma once

// The background service entry of the mobile build: the platform starts it in
// a process of its own, without a window, to run the tunnel and follow network
// changes. Nothing starts it on this platform (there is no VPN service
// channel); it is kept so that its pieces work the same everywhere.

#include "common/required.h"

#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestivo {

class MihomoController;
class NetworkChangeCoordinator;

class ServiceEntry {
public:
    struct Services {
        /// Opens the application log with the given suffix.
        Required<QCoro::Task<>(QString suffix)> openLog;
        /// The global state without the interface's fallbacks and migrations.
        Required<QCoro::Task<>()> initGlobalState;
        Required<void(const QString&)> log;
    };
    static Services defaultServices();

    explicit ServiceEntry(Services services = defaultServices());
    ~ServiceEntry();

    /// The entry; "quick" asks for an immediate tunnel start.
    QCoro::Task<> run(QStringList args);

    /// A network change: the DNS cache always goes; a move to another network
    /// also closes every connection.
    static QCoro::Task<> handleNetChange(MihomoController& controller, bool handover,
                                         std::function<void(const QString&)> log);

private:
    Services m_services;
    std::unique_ptr<MihomoController> m_controller;
    std::unique_ptr<NetworkChangeCoordinator> m_coordinator;
};

} // namespace kestivo
