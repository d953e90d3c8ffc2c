/*
 * Answers each pipeline query by asking static state at the moment of the call, so an instance
 * holds nothing and caches nothing. The configuration values come from BoardConfig, while the
 * source mode comes from OssModeManager.
 */
#include "account/config/remote_board_config.h"

#include "account/config/board_config.h"
#include "account/services/oss_mode_manager.h"

namespace kestivo::account {

bool RemoteBoardConfig::isInitialized() const
{
    return BoardConfig::isInitialized();
}

bool RemoteBoardConfig::isReady() const
{
    // The first test short-circuits, so state() is not consulted before initialisation; an
    // initialised facade in another state is not ready.
    return BoardConfig::isInitialized() && BoardConfig::state() == ConfigAccessorState::ready;
}

OrderedMap<QString, QString> RemoteBoardConfig::geoxUrl() const
{
    return BoardConfig::geoxUrl();
}

QStringList RemoteBoardConfig::nodeLineKeep() const
{
    return BoardConfig::nodeLineKeep();
}

QString RemoteBoardConfig::apiProxyUrl() const
{
    return BoardConfig::apiProxyUrl();
}

QString RemoteBoardConfig::apiProxyNodeYaml() const
{
    return BoardConfig::apiProxyNodeYaml();
}

QStringList RemoteBoardConfig::allPanelUrls() const
{
    return BoardConfig::allPanelUrls();
}

int RemoteBoardConfig::activeOssMode() const
{
    return OssModeManager::currentMode;
}

} // namespace kestivo::account
