/*
 * Gives BoardConfig one racer object that all its races share, and ModuleInitializer a factory
 * that makes a new text client on each call.
 */
#include "account/config/account_config_startup.h"

#include "account/config/board_config.h"
#include "account/config/module_initializer.h"
#include "account/services/domain_racing_service.h"
#include "account/services/simple_http_client.h"

namespace kestivo::account {

void installAccountConfigurationClients()
{
    BoardConfig::setDomainRacer(std::make_shared<DomainRacingService>());
    ModuleInitializer::setTextClientFactory([] { return std::make_shared<SimpleHttpClient>(); });
}

} // namespace kestivo::account
