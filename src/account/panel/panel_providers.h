#pragma once

// The process-wide holders of the panel side's start-up: one domain status
// and one initialisation notifier, created on first use. Creating the
// notifier makes it the panel client's source of the current and reachable
// domains.

#include "account/panel/board_initialization_notifier.h"
#include "account/panel/domain_status.h"

#include <memory>

namespace kestivo::account {

std::shared_ptr<DomainStatusService> domainStatusServiceProvider();
std::shared_ptr<DomainStatusNotifier> domainStatusProvider();
std::shared_ptr<BoardInitializationNotifier> initializationProvider();

} // namespace kestivo::account
