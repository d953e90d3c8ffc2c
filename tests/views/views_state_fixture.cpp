#include "views/views_state_fixture.h"

#include "common/storage/key_value_store.h"

#include <QQmlContext>

namespace kestivo::test {

ViewsStateFixture::ViewsStateFixture()
{
    prefs = std::make_unique<Preferences>(KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))));
    prefs->setPlatformIsDark([] { return false; });
    bootstrap = std::make_unique<AppBootstrap>(*prefs);
    global = std::make_unique<GlobalState>(*bootstrap);
    global->setConfig(AppBootstrap::fallbackConfig());
    global->setAppState(AppBootstrap::createInitialAppState(10));
    holders = std::make_unique<HolderContainer>(*global);
}

ViewsStateFixture::~ViewsStateFixture()
{
    holders.reset();
}

void ViewsStateFixture::expose(const QString& name, QObject* object)
{
    engine->rootContext()->setContextProperty(name, object);
}

} // namespace kestivo::test
