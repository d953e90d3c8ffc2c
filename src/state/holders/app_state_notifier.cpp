/*
 * Publishes changes of the application state and derives the view-size values from it. A field
 * writer such as setDelay builds a new field value from the current one and hands it to setValue,
 * which ends in updateState; there the whole record goes to the watchers and into GlobalState.
 * Width, view mode and the mobile flag form a chain, each computed from the one before.
 * GlobalState must already hold an application state when the notifier is made, because the
 * constructor reads it and an unset one raises std::logic_error.
 */
#include "state/holders/app_state_notifier.h"

#include "common/utils.h"
#include "state/global_state.h"

namespace kestivo {

AppStateNotifier::AppStateNotifier(GlobalState& global)
    : m_global(global)
    , m_state(reactive::Source<AppState>::make(global.appState()))
{ }

void AppStateNotifier::updateState(const std::function<AppState(const AppState&)>& fn)
{
    AppState next = fn(state());
    // Holds the watchers back until the function ends, so one that reads GlobalState finds the
    // same record that was published.
    reactive::Batch batch;
    m_state->set(next);
    m_global.setAppState(std::move(next));
}

void Providers::setProvider(const std::optional<ExternalProvider>& provider)
{
    if (!provider)
        return;
    QList<ExternalProvider> providers = state();
    const auto it = std::find_if(providers.begin(), providers.end(),
                                 [&](const ExternalProvider& p) { return p.name == provider->name; });
    // An unknown name leaves before setValue, so nothing is published.
    if (it == providers.end())
        return;
    *it = *provider;
    setValue(providers);
}

void DelayDataSource::setDelay(const Delay& delay)
{
    const DelayMap& current = state();
    const DelayTable* inner = current.find(delay.url);
    const DelayTable::Value* stored = inner ? inner->find(delay.name) : nullptr;
    // A name with no entry compares like one stored without a value, so recording none for a new
    // name changes nothing. A stored 80 followed by 80 stops here too, while 80 followed by 120
    // goes on.
    if ((stored ? *stored : std::nullopt) == delay.value)
        return;
    // The table's copy shares its shards: only the one holding this name is
    // copied, and watchers compare and diff the two tables shard by shard.
    DelayTable nextInner = inner ? *inner : DelayTable {};
    nextInner.insert(delay.name, delay.value);
    // Only the table under this test address is replaced; those of other addresses are carried
    // over.
    DelayMap next = current;
    next.insert(delay.url, nextInner);
    setValue(next);
}

const AutoProvider<reactive::Computed<double>> viewWidthProvider { "viewWidthProvider", [](HolderContainer& c) {
                                                                      auto size = c.get(viewSizeProvider).node();
                                                                      return reactive::Computed<double>::make(
                                                                          [size](reactive::Reader& read) {
                                                                              return read(size).width;
                                                                          });
                                                                  } };

const AutoProvider<reactive::Computed<ViewMode>> viewModeProvider { "viewModeProvider", [](HolderContainer& c) {
                                                                       auto width = c.use(viewWidthProvider);
                                                                       return reactive::Computed<ViewMode>::make(
                                                                           [width](reactive::Reader& read) {
                                                                               return utils().getViewMode(read(width));
                                                                           });
                                                                   } };

const AutoProvider<reactive::Computed<bool>> isMobileViewProvider { "isMobileViewProvider", [](HolderContainer& c) {
                                                                       auto mode = c.use(viewModeProvider);
                                                                       return reactive::Computed<bool>::make(
                                                                           [mode](reactive::Reader& read) {
                                                                               // Laptop and desktop both give false.
                                                                               return read(mode) == ViewMode::mobile;
                                                                           });
                                                                   } };

} // namespace kestivo
