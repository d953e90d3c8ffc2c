#pragma once

// The import service's neighbours as this application has them: the
// controller's profile list, current profile, apply, groups and profile
// removal, the node favourites, the built-in fallback proxy, the
// encrypted-subscription preference and the issue reporter. The account, the
// subscribe-address pool, the node change watcher and the local verdict are
// filled by whoever builds them.

#include "app/import/board_profile_import_service.h"
#include "subscription/subscribe_url_pool.h"

#include <memory>

namespace kestivo {

class AppController;

BoardProfileImportService::Services importServicesFor(AppController& controller);

/// The import races the pool's addresses before downloading the address itself.
void usePool(BoardProfileImportService::Services& services, std::shared_ptr<subscription::SubscribeUrlPool> pool);

/// A failed download is expected when the process-wide guard's local verdict
/// already refuses a connect.
void useLocalVerdict(BoardProfileImportService::Services& services);

} // namespace kestivo
