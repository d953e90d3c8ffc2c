/*
 * Builds the start-up objects as function-local statics, each getting the one it depends on:
 * asking for the initialization notifier creates the status notifier, which creates the service.
 */
#include "account/panel/panel_providers.h"

#include "account/services/board_sdk_provider.h"

namespace kestivo::account {

std::shared_ptr<DomainStatusService> domainStatusServiceProvider()
{
    static const auto service = std::make_shared<DomainStatusService>();
    return service;
}

std::shared_ptr<DomainStatusNotifier> domainStatusProvider()
{
    static const auto notifier = std::make_shared<DomainStatusNotifier>(domainStatusServiceProvider());
    return notifier;
}

std::shared_ptr<BoardInitializationNotifier> initializationProvider()
{
    static const auto notifier = [] {
        auto created = std::make_shared<BoardInitializationNotifier>(domainStatusProvider());
        // Runs once, while the static is still being initialized, so setDomainState() must not
        // call back into initializationProvider().
        BoardSdkProvider::instance().setDomainState(created);
        return created;
    }();
    return notifier;
}

} // namespace kestivo::account
