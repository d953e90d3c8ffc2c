/*
 * Builds the objects from the store upwards and implements the controller's saving and recording.
 * A direct save writes at once, while a debounced one leaves a callback in the shared debouncer
 * that holds the controller's address. Teardown therefore cancels that callback before the members
 * are destroyed.
 */
#include "state_fixture.h"

#include "common/async/debouncer.h"
#include "support/async_test.h"

namespace kestivo::test {

void RecordingController::savePreferences()
{
    calls.append(QStringLiteral("savePreferences"));
    ++saves;
    await(m_preferences.saveConfig(m_global.config()));
}

void RecordingController::savePreferencesDebounce()
{
    calls.append(QStringLiteral("savePreferencesDebounce"));
    // The request is logged above, but saves grows when the delayed write runs, so a burst of
    // requests can show many calls and fewer saves.
    debouncer().call(FunctionTag::savePreferences, [this] {
        ++saves;
        await(m_preferences.saveConfig(m_global.config()));
    });
}

void RecordingController::updateBrightness(std::optional<Brightness> brightness)
{
    calls.append(QStringLiteral("updateBrightness"));
    if (onBrightness)
        onBrightness(brightness);
}

// An empty text leaves no entry, so the size of toasts counts messages with content.
void RecordingController::showNotifier(const QString& text, ToastKind kind, bool passive)
{
    if (!text.isEmpty())
        toasts.append({ text, kind, passive });
}

StateFixture::StateFixture()
{
    storePath = dir.filePath(QStringLiteral("shared_preferences.json"));
    store = KeyValueStore::open(storePath);
    prefs = std::make_unique<Preferences>(store);
    // A fixed light platform keeps results independent of the machine's theme.
    prefs->setPlatformIsDark([] { return false; });
    bootstrap = std::make_unique<AppBootstrap>(*prefs);
    global = std::make_unique<GlobalState>(*bootstrap);
    global->setServices({ {}, [] {
                             return std::optional<PackageInfo>(PackageInfo { {}, QStringLiteral("2.1.0"), {} });
                         } });
    global->setConfig(AppBootstrap::fallbackConfig());
    global->setAppState(AppBootstrap::createInitialAppState(10));
    global->setPackageInfo(AppBootstrap::fallbackPackageInfo());
    controller = std::make_unique<RecordingController>(*global, *prefs);
    global->setAppController(controller.get());
    holders = std::make_unique<HolderContainer>(*global);
}

StateFixture::~StateFixture()
{
    // A pending save would otherwise run with a dangling controller pointer.
    debouncer().cancel(FunctionTag::savePreferences);
    holders.reset();
}

std::shared_ptr<KeyValueStore> StateFixture::reopenStore() const
{
    // A file has one store in the process: a restart's view is the file read
    // again.
    store->reload();
    return store;
}

} // namespace kestivo::test
