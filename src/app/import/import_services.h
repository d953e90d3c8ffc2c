#pragma once

// The import service's neighbours as this application has them: the
// controller's profile list, current profile, apply, groups and profile
// removal, the node favourites, the built-in fallback proxy, the
// encrypted-subscription preference, the issue reporter and the account's
// plan end and ban from the session's records; and the subscription side over
// a subscribe-address pool.

#include "app/import/board_profile_import_service.h"
#include "subscription/subscribe_url_pool.h"

#include <memory>

namespace kestivo {

class AppController;
class HolderContainer;

/// The signed-in account's plan end, whole seconds since the epoch; none
/// without a subscription or an end date.
std::optional<qint64> accountExpiry(HolderContainer& holders);
/// The signed-in user is banned; false without a user.
bool accountBanned(HolderContainer& holders);

BoardProfileImportService::AppSide importServicesFor(AppController& controller);

/// The import races the pool's addresses before downloading the address
/// itself, mirrors a failed download on the reachable panel origins, brackets
/// its download with the process-wide node change watcher's fingerprint and
/// expects a failure the process-wide guard's local verdict already refuses.
BoardProfileImportService::SubscriptionSide importSubscriptionSide(std::shared_ptr<subscription::SubscribeUrlPool> pool,
                                                                   std::function<QStringList()> reachableOrigins);

} // namespace kestivo
