#pragma once

// Derived selectors of the core, tray, configuration and shell side: pure
// functions of the holders, recomputed when an input they read changes by
// value, and dropped when nobody holds them. Projections keep frequent
// changes elsewhere (the run time every second, traffic samples) from
// reaching selectors that do not need them.

#include "common/reactive.h"
#include "models/config.h"
#include "models/core_records.h"
#include "models/view_states.h"
#include "models/vm.h"
#include "state/holders/holder_container.h"

#include <functional>

namespace kestivo {

template <typename T> using Selector = AutoProvider<reactive::Computed<T>>;
template <typename T, typename Arg> using SelectorFamily = Family<reactive::Computed<T>, Arg>;

/// The seed of the colour scheme for one brightness; the palette itself is
/// the interface's.
struct ColorSchemeSeed {
    /// ARGB; the configured primary colour, else config_defaults::seedColor.
    qint64 seed = config_defaults::seedColor;
    Brightness brightness = Brightness::light;
    SchemeVariant variant = SchemeVariant::content;
    KESTIVO_VALUE_RECORD(ColorSchemeSeed, KESTIVO_FIELD(seed), KESTIVO_FIELD(brightness), KESTIVO_FIELD(variant))
};

/// The configuration assembled from the fourteen field holders.
extern const Selector<Config> configStateProvider;
extern const Selector<std::optional<Profile>> currentProfileProvider;
extern const Selector<OrderedMap<QString, QString>> selectedMapProvider;
extern const Selector<OrderedSet<QString>> unfoldSetProvider;
/// The groups the pages show in the current mode.
extern const Selector<GroupsState> currentGroupsStateProvider;
extern const Selector<CoreState> coreStateProvider;
extern const Selector<UpdateParams> updateParamsProvider;
extern const Selector<ProxyState> proxyStateProvider;
extern const Selector<TrayState> trayStateProvider;
extern const Selector<StartButtonSelectorState> startButtonSelectorStateProvider;
extern const Selector<NavigationItemsState> navigationsStateProvider;
extern const Selector<MoreToolsSelectorState> moreToolsSelectorStateProvider;
extern const SelectorFamily<std::optional<OverrideData>, QString> getProfileOverrideDataProvider;
/// (view width, text scale).
extern const Selector<VM2<double, TextScale>> layoutChangeProvider;
/// (check counter, true).
extern const Selector<VM2<int, bool>> checkIpProvider;
extern const SelectorFamily<ColorSchemeSeed, Brightness> genColorSchemeProvider;
/// (current profile id, current script's content, DNS patch while DNS is overridden).
extern const Selector<VM3<std::optional<QString>, std::optional<QString>, std::optional<Dns>>> needSetupProvider;
/// (running with TUN really on, automatic system DNS).
extern const Selector<VM2<bool, bool>> autoSetSystemDnsStateProvider;

/// Where the navigation items come from (the shell's fixed table); none
/// installed gives no items.
void setNavigationItemsSource(std::function<QList<NavigationItem>()> source);

/// Whether the page is on screen: the current page, else handler(current
/// page, view mode).
bool isCurrentPage(HolderContainer& holders, PageLabel label,
                   const std::function<bool(PageLabel, ViewMode)>& handler = {});

/// The override-rules editor's state: starts empty each time the editor
/// holds it anew.
class ProfileOverrideState {
public:
    ProfileOverrideState();
    const ProfileOverrideStateModel& state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<ProfileOverrideStateModel>> node() const { return m_state; }
    void updateState(const std::function<ProfileOverrideStateModel(const ProfileOverrideStateModel&)>& fn);

private:
    std::shared_ptr<reactive::Source<ProfileOverrideStateModel>> m_state;
};

extern const AutoProvider<ProfileOverrideState> profileOverrideStateProvider;

} // namespace kestivo
