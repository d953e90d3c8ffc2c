#pragma once

// A fresh download of the current subscription through the subscribe-address
// pool, address after address, after the account's status changed. The
// profile is stored and applied only when a body with real nodes arrived;
// otherwise the controller updates the profile from its own address.

#include "subscription/subscribe_url_pool.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

class AppController;

/// Never fails: every failure ends in the controller's single-address update,
/// whose own failure is only logged.
QCoro::Task<> refreshCurrentProfileFromPool(AppController& controller,
                                            std::shared_ptr<subscription::SubscribeUrlPool> pool,
                                            std::optional<QString> socks);

} // namespace kestivo
