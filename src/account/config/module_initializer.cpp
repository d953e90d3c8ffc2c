/*
 * Checks the settings once and registers how the configuration services are built, leaving their
 * construction to factories kept in the ServiceLocator. The accessor's factory fetches the parser
 * and the manager from the same locator, so asking for the accessor leads to the others. The
 * locator's maps, the initialised flag and the text client factory are function-local statics,
 * shared by the whole process. A client factory must be set before initialize, which copies it.
 */
#include "account/config/module_initializer.h"

#include "account/config/service_locator.h"
#include "common/log/file_logger.h"

#include <stdexcept>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("ModuleInitializer"));
    return instance;
}

bool& initializedFlag()
{
    static bool flag = false;
    return flag;
}

ConfigTextClientFactory& storedTextClientFactory()
{
    static ConfigTextClientFactory factory;
    return factory;
}

} // namespace

// Keyed by the service's type, with std::any holding values of differing types in one map. A
// function-local static exists from its first use, so other static objects can use the locator
// during start-up.
std::map<std::type_index, std::any>& ServiceLocator::instances()
{
    static std::map<std::type_index, std::any> map;
    return map;
}

std::map<std::type_index, std::function<std::any()>>& ServiceLocator::factories()
{
    static std::map<std::type_index, std::function<std::any()>> map;
    return map;
}

ConfigTextClientFactory ModuleInitializer::textClientFactory()
{
    return storedTextClientFactory();
}

// Affects only a later initialize; a manager factory that is already registered keeps the copy it
// captured.
void ModuleInitializer::setTextClientFactory(ConfigTextClientFactory factory)
{
    storedTextClientFactory() = std::move(factory);
}

bool ModuleInitializer::isInitialized()
{
    return initializedFlag();
}

QCoro::Task<> ModuleInitializer::initialize(ConfigSettings settings)
{
    // A second call ignores its settings, even if they differ; reset has to come first to apply
    // new ones.
    if (initializedFlag()) {
        logger().warning(QStringLiteral("Module already initialized"));
        co_return;
    }
    try {
        if (!settings.validate()) {
            throw std::runtime_error(
                ("Invalid configuration: " + settings.getValidationErrors().join(QStringLiteral(", "))).toStdString());
        }
        logger().debug(QStringLiteral("Logger配置：") + settings.log.level);
        logger().info(QStringLiteral("Initializing XBoard Config Module V2"));
        logger().info(QStringLiteral("Panel type: ") + settings.provider);
        logger().debug(QStringLiteral("Registering services"));
        // One copy of the settings is shared by the locator and the factories below, which may run
        // long after this coroutine has ended.
        auto shared = std::make_shared<ConfigSettings>(settings);
        ServiceLocator::registerSingleton<ConfigSettings>(shared);
        const ConfigTextClientFactory clients = textClientFactory();
        ServiceLocator::registerLazySingleton<RemoteConfigManager>([shared, clients] {
            logger().info(QStringLiteral("Creating RemoteConfigManager with %1 sources")
                              .arg(shared->remoteConfig.sources.size()));
            return RemoteConfigManager::fromSettings(shared->remoteConfig, clients);
        });
        ServiceLocator::registerLazySingleton<ConfigurationParser>(
            [] { return std::make_shared<ConfigurationParser>(); });
        // The parser and manager are looked up when the factory runs, not when it is registered.
        ServiceLocator::registerLazySingleton<BoardConfigAccessor>([shared] {
            auto parser = ServiceLocator::get<ConfigurationParser>();
            auto manager = ServiceLocator::get<RemoteConfigManager>();
            return std::make_shared<BoardConfigAccessor>(shared->apiPrefix, shared->provider, parser, manager);
        });
        logger().debug(QStringLiteral("Services registered successfully"));
        // Set only after the registrations have succeeded, so a failed attempt leaves the flag
        // false and initialize can be called again.
        initializedFlag() = true;
        logger().info(QStringLiteral("Module initialization completed"));
    } catch (const std::exception& e) {
        logger().error(QStringLiteral("Module initialization failed"), LogError::fromException(e));
        // Logged here and passed on, so whoever awaits the task receives the failure.
        throw;
    }
}

// If the module was already initialised, the accessor comes from the earlier settings and the ones
// passed here have no effect.
QCoro::Task<std::shared_ptr<BoardConfigAccessor>> ModuleInitializer::createConfigAccessor(ConfigSettings settings)
{
    co_await initialize(std::move(settings));
    co_return ServiceLocator::get<BoardConfigAccessor>();
}

// Leaves the text client factory in place, so the next initialize uses it again. Services already
// handed out as shared pointers live on with their holders.
void ModuleInitializer::reset()
{
    logger().info(QStringLiteral("Resetting module"));
    ServiceLocator::reset();
    initializedFlag() = false;
}

} // namespace kestivo::account
