#pragma once

// What a change of network resets: the recorded delays (measured over the
// old network) and the machine's local address.

#include <QCoro/QCoroTask>

namespace kestivo {

class AppController;

class NetworkChangeActions {
public:
    explicit NetworkChangeActions(AppController& controller);

    void clearDelayCacheForNetworkChange();
    /// Clears the local address, then reads it again 300 ms later.
    QCoro::Task<> updateLocalIp();

private:
    AppController& m_controller;
};

} // namespace kestivo
