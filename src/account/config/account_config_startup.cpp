#include "account/config/account_config_startup.h"

#include "account/config/board_config.h"
#include "account/config/config_file_loader.h"
#include "account/config/module_initializer.h"
#include "account/services/direct_reachability_store.h"
#include "account/services/domain_racing_service.h"
#include "account/services/oss_mode_manager.h"
#include "account/services/simple_http_client.h"
#include "common/log/file_logger.h"

namespace kestivo::account {

QCoro::Task<bool> initializeAccountConfiguration()
{
    const FileLogger logger(QStringLiteral("AccountStartup"));
    // Subscription addresses are raced with the panel racing's time-outs,
    // trust rules and cancellation.
    BoardConfig::setDomainRacer(std::make_shared<DomainRacingService>());
    // Documents are fetched directly, with a hedged second try through the
    // built-in fallback proxy.
    ModuleInitializer::setTextClientFactory([] { return std::make_shared<SimpleHttpClient>(); });
    // Hosts whose direct path was dead stay marked across a restart.
    attachDirectReachabilityStore(KeyValueStore::shared());
    try {
        ConfigSettings loaded = co_await ConfigFileLoader::loadFromFile();
        // The stored configuration-source mode picks the sources and keys.
        ConfigSettings settings = co_await OssModeManager::applyPersistedModeAtStartup(std::move(loaded));
        co_await BoardConfig::initialize(std::move(settings));
    } catch (const std::exception& e) {
        logger.error(QStringLiteral("远程配置初始化失败，继续启动"), LogError::fromException(e));
    }
    co_return BoardConfig::isInitialized();
}

} // namespace kestivo::account
