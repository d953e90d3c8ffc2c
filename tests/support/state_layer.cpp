/*
 * Builds the layers bottom up, each on a reference to the one before, and fills the global state
 * before the holders are created over it.
 */
#include "support/state_layer.h"

#include "common/storage/key_value_store.h"

namespace kestivo::test {

StateLayer::StateLayer()
{
    prefs = std::make_unique<Preferences>(KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))));
    // A fixed light answer keeps results independent of the machine's own setting.
    prefs->setPlatformIsDark([] { return false; });
    bootstrap = std::make_unique<AppBootstrap>(*prefs);
    global = std::make_unique<GlobalState>(*bootstrap);
    global->setConfig(AppBootstrap::fallbackConfig());
    global->setAppState(AppBootstrap::createInitialAppState(10));
    holders = std::make_unique<HolderContainer>(*global);
}

StateLayer::~StateLayer()
{
    // Holders watch the global state: they go first.
    holders.reset();
}

} // namespace kestivo::test
