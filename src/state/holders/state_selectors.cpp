/*
 * Combines the separate setting and state holders into the values that views, tray and core code
 * watch. A selector's factory collects input nodes from the container, and its computation reads
 * them and builds one plain result. Selectors build on one another: currentProfileProvider feeds
 * the picks, the unfolded groups and the core state, and currentGroupsStateProvider feeds the
 * tray. Where a single field of a larger record matters, select narrows it first, which keeps
 * other edits of that record away from the result. The navigation items come from a process-wide
 * function that has to be installed before they are read.
 */
#include "state/holders/state_selectors.h"

#include "state/holders/app_config_notifier.h"
#include "state/holders/app_routing_rules_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "state/holders/profiles.h"

namespace kestivo {

using reactive::Computed;
using reactive::Reader;
using reactive::select;

namespace {
std::function<QList<NavigationItem>()>& navigationItemsSource()
{
    // A function-local static is created on first use, so it is ready even if another static
    // object's initialization installs the source. It is shared by all containers of the process
    // and starts out empty.
    static std::function<QList<NavigationItem>()> source;
    return source;
}

/// The running flag of the run time: the one thing of the 1 s tick that the
/// tray, proxy and DNS selectors need.
auto runningNode(HolderContainer& c)
{
    // Presence alone decides: a run time of 0 counts as running. Going from 1000 to 2000 leaves
    // the flag true, so watchers hear nothing until the run time appears or disappears.
    return select(c.get(runTimeProvider).node(), [](const std::optional<qint64>& t) { return t.has_value(); });
}
} // namespace

// Replaces the source for the whole process. No node is notified, so install it before
// navigationsStateProvider is first read; a value already computed is not told about a later
// source.
void setNavigationItemsSource(std::function<QList<NavigationItem>()> source)
{
    navigationItemsSource() = std::move(source);
}

// Joins the separately held settings back into one Config. Because it reads each of them, a change
// in any one yields a new whole record.
const Selector<Config> configStateProvider { "configStateProvider", [](HolderContainer& c) {
                                                auto appSetting = c.get(appSettingProvider).node();
                                                auto profiles = c.get(profilesProvider).node();
                                                auto hotKeys = c.get(hotKeyActionsProvider).node();
                                                auto currentId = c.get(currentProfileIdProvider).node();
                                                auto overrideDns = c.get(overrideDnsProvider).node();
                                                auto dav = c.get(appDAVSettingProvider).node();
                                                auto network = c.get(networkSettingProvider).node();
                                                auto vpn = c.get(vpnSettingProvider).node();
                                                auto theme = c.get(themeSettingProvider).node();
                                                auto style = c.get(proxiesStyleSettingProvider).node();
                                                auto window = c.get(windowSettingProvider).node();
                                                auto patch = c.get(patchClashConfigProvider).node();
                                                auto scripts = c.get(scriptStateProvider).node();
                                                auto routing = c.get(appRoutingRulesProvider).node();
                                                return Computed<Config>::make([=](Reader& read) {
                                                    // The values are matched by position, so their order
                                                    // must follow the fields of Config. A setting added
                                                    // to Config needs its node collected above and its
                                                    // value placed at the matching position here.
                                                    return Config { read(appSetting), read(profiles),    read(hotKeys),
                                                                    read(currentId),  read(overrideDns), read(dav),
                                                                    read(network),    read(vpn),         read(theme),
                                                                    read(style),      read(window),      read(patch),
                                                                    read(scripts),    read(routing) };
                                                });
                                            } };

// Looks the current id up in the profile list, so it follows both a switch to another profile and
// an edit of the current one. Selectors that need profile data build on this one and not on the
// id, and they must handle the case of no profile.
const Selector<std::optional<Profile>> currentProfileProvider { "currentProfileProvider", [](HolderContainer& c) {
                                                                   auto currentId
                                                                       = c.get(currentProfileIdProvider).node();
                                                                   auto profiles = c.get(profilesProvider).node();
                                                                   return Computed<std::optional<Profile>>::make(
                                                                       [=](Reader& read) {
                                                                           return getProfile(read(profiles),
                                                                                             read(currentId));
                                                                       });
                                                               } };

const Selector<OrderedMap<QString, QString>> selectedMapProvider {
    "selectedMapProvider",
    [](HolderContainer& c) {
        auto current = c.use(currentProfileProvider);
        return Computed<OrderedMap<QString, QString>>::make([=](Reader& read) {
            const auto& profile = read(current);
            // Without a profile the result is an empty map and not an absent value, so a lookup
            // simply finds no pick and users of the map need no separate check.
            return profile ? profile->selectedMap : OrderedMap<QString, QString> {};
        });
    }
};

const Selector<OrderedSet<QString>> unfoldSetProvider { "unfoldSetProvider", [](HolderContainer& c) {
                                                           auto current = c.use(currentProfileProvider);
                                                           return Computed<OrderedSet<QString>>::make(
                                                               [=](Reader& read) {
                                                                   const auto& profile = read(current);
                                                                   // As with the picks, a missing profile gives an
                                                                   // empty set, meaning that no group is unfolded.
                                                                   return profile ? profile->unfoldSet
                                                                                  : OrderedSet<QString> {};
                                                               });
                                                       } };

// Gives the groups to show for the current mode, in the order of the full list. With GLOBAL, Auto
// and a hidden group, direct mode gives none, rule mode gives Auto, and a mode other than these
// two gives GLOBAL and Auto.
const Selector<GroupsState> currentGroupsStateProvider {
    "currentGroupsStateProvider",
    [](HolderContainer& c) {
        // The mode is narrowed out of the configuration so that edits to ports, DNS or TUN do not
        // rebuild the group list.
        auto mode = select(c.get(patchClashConfigProvider).node(), [](const ClashConfig& p) { return p.mode; });
        auto groups = c.get(groupsProvider).node();
        return Computed<GroupsState>::make([=](Reader& read) {
            const Mode current = read(mode);
            GroupsState state;
            // Direct mode returns before the groups are read, since their content cannot matter
            // there.
            if (current == Mode::direct)
                return state;
            for (const Group& group : read(groups)) {
                if (group.hidden == true || (current == Mode::rule && group.name == QStringLiteral("GLOBAL")))
                    continue;
                state.value.append(group);
            }
            return state;
        });
    }
};

// Collects what the core is told about the VPN settings, the statistics switch, the profile name
// and the bypassed domains.
const Selector<CoreState> coreStateProvider {
    "coreStateProvider",
    [](HolderContainer& c) {
        auto vpn = c.get(vpnSettingProvider).node();
        auto current = c.use(currentProfileProvider);
        auto appSetting = c.get(appSettingProvider).node();
        auto bypass
            = select(c.get(networkSettingProvider).node(), [](const NetworkProps& n) { return n.bypassDomain; });
        return Computed<CoreState>::make([=](Reader& read) {
            const auto& profile = read(current);
            QString name;
            if (profile)
                name = profile->label.value_or(profile->id);
            return CoreState { read(vpn), read(appSetting).onlyStatisticsProxy, name, read(bypass) };
        });
    }
};

// Gathers the settings of the configuration that go into one update. Other parts of the
// configuration, such as DNS, are not carried here; needSetupProvider covers that one.
const Selector<UpdateParams> updateParamsProvider { "updateParamsProvider", [](HolderContainer& c) {
                                                       auto routeMode
                                                           = select(c.get(networkSettingProvider).node(),
                                                                    [](const NetworkProps& n) { return n.routeMode; });
                                                       auto patch = c.get(patchClashConfigProvider).node();
                                                       return Computed<UpdateParams>::make([=](Reader& read) {
                                                           const RouteMode mode = read(routeMode);
                                                           const ClashConfig& p = read(patch);
                                                           // The TUN settings are not taken as stored but
                                                           // worked out for the route mode, which is why the
                                                           // route mode is an input and changing it alone gives
                                                           // new parameters.
                                                           return UpdateParams { p.tun.getRealTun(mode),
                                                                                 p.mixedPort,
                                                                                 p.allowLan,
                                                                                 p.findProcessMode,
                                                                                 p.mode,
                                                                                 p.logLevel,
                                                                                 p.ipv6,
                                                                                 p.tcpConcurrent,
                                                                                 p.externalController,
                                                                                 p.unifiedDelay };
                                                       });
                                                   } };

// Gives the system proxy state in force, which can differ from the stored switch, together with
// the running flag, the bypassed domains and the port. The running flag is reported beside the
// switch and not merged into it, so whoever applies this state has to look at both.
const Selector<ProxyState> proxyStateProvider {
    "proxyStateProvider",
    [](HolderContainer& c) {
        auto running = runningNode(c);
        // Both network fields travel as one pair, so a change to either is seen as one change and
        // other network settings are ignored.
        auto network = select(c.get(networkSettingProvider).node(), [](const NetworkProps& n) {
            return VM2<bool, QStringList> { n.systemProxy, n.bypassDomain };
        });
        auto patch = c.get(patchClashConfigProvider).node();
        auto port = select(patch, [](const ClashConfig& p) { return p.mixedPort; });
        auto tunEnable = select(patch, [](const ClashConfig& p) { return p.tun.enable; });
        auto fallback = c.get(tunFallbackProvider).node();
        return Computed<ProxyState>::make([=](Reader& read) {
            const auto& net = read(network);
            // After a TUN start fell back to the system proxy, a configuration
            // that asks for TUN keeps the system proxy in force.
            const bool systemProxy = net.a || (read(fallback) && read(tunEnable));
            return ProxyState { read(running), systemProxy, net.b, read(port) };
        });
    }
};

// Collects the tray menu's switches, groups and picks and the brightness for its icon. The groups
// come already filtered by mode, so in direct mode the list is empty.
const Selector<TrayState> trayStateProvider { "trayStateProvider", [](HolderContainer& c) {
                                                 auto running = runningNode(c);
                                                 auto network = c.get(networkSettingProvider).node();
                                                 auto patch = c.get(patchClashConfigProvider).node();
                                                 auto appSetting = c.get(appSettingProvider).node();
                                                 auto groups = c.use(currentGroupsStateProvider);
                                                 auto brightness = c.get(appBrightnessProvider).node();
                                                 auto themeMode
                                                     = select(c.get(themeSettingProvider).node(),
                                                              [](const ThemeProps& t) { return t.themeMode; });
                                                 auto selected = c.use(selectedMapProvider);
                                                 return Computed<TrayState>::make([=](Reader& read) {
                                                     const ClashConfig& p = read(patch);
                                                     const AppSettingProps& setting = read(appSetting);
                                                     std::optional<Brightness> shown;
                                                     // A fixed theme mode decides the brightness by
                                                     // itself; the platform's brightness is read in
                                                     // system mode alone, so it has no influence on the
                                                     // other two.
                                                     switch (read(themeMode)) {
                                                     case ThemeMode::dark:
                                                         shown = Brightness::dark;
                                                         break;
                                                     case ThemeMode::light:
                                                         shown = Brightness::light;
                                                         break;
                                                     case ThemeMode::system:
                                                         shown = read(brightness);
                                                         break;
                                                     }
                                                     // The system proxy and TUN values are the stored
                                                     // switches. The fallback that proxyStateProvider
                                                     // takes into account does not enter here.
                                                     return TrayState { p.mode,
                                                                        p.mixedPort,
                                                                        setting.autoLaunch,
                                                                        read(network).systemProxy,
                                                                        p.tun.enable,
                                                                        read(running),
                                                                        setting.locale,
                                                                        shown,
                                                                        read(groups).value,
                                                                        read(selected) };
                                                 });
                                             } };

const Selector<StartButtonSelectorState> startButtonSelectorStateProvider {
    "startButtonSelectorStateProvider",
    [](HolderContainer& c) {
        auto init = c.get(initProvider).node();
        // Reduced to whether a profile exists, so adding a second profile or editing one is no
        // change for the start button.
        auto hasProfile = select(c.get(profilesProvider).node(), [](const QList<Profile>& p) { return !p.isEmpty(); });
        return Computed<StartButtonSelectorState>::make([=](Reader& read) {
            return StartButtonSelectorState { read(init), read(hasProfile) };
        });
    }
};

const Selector<NavigationItemsState> navigationsStateProvider {
    "navigationsStateProvider",
    [](HolderContainer&) {
        return Computed<NavigationItemsState>::make([](Reader&) {
            const auto& source = navigationItemsSource();
            // Calling an empty std::function throws, so a source that is not installed gives an
            // empty list instead. The computation reads no node and therefore has nothing that
            // would prompt it to run again.
            return NavigationItemsState { source ? source() : QList<NavigationItem> {} };
        });
    }
};

// Chooses the entries of the tools page in two steps: first the items marked for more, then a
// check against the view mode. An item marked more and desktop appears in the mobile view alone,
// while one marked just more appears in each view.
const Selector<MoreToolsSelectorState> moreToolsSelectorStateProvider {
    "moreToolsSelectorStateProvider",
    [](HolderContainer& c) {
        auto viewMode = c.use(viewModeProvider);
        auto items = select(c.use(navigationsStateProvider), [](const NavigationItemsState& s) {
            QList<NavigationItem> more;
            for (const auto& item : s.value) {
                if (item.modes.contains(NavigationItemMode::more))
                    more.append(item);
            }
            return more;
        });
        return Computed<MoreToolsSelectorState>::make([=](Reader& read) {
            MoreToolsSelectorState state;
            for (const auto& item : read(items)) {
                // Items with the desktop mark are left out in wider views. The view mode is read
                // just for such items, as the others are kept regardless.
                if (!item.modes.contains(NavigationItemMode::desktop) || read(viewMode) == ViewMode::mobile)
                    state.navigationItems.append(item);
            }
            return state;
        });
    }
};

const SelectorFamily<std::optional<OverrideData>, QString> getProfileOverrideDataProvider {
    "getProfileOverrideDataProvider",
    [](HolderContainer& c, const QString& id) {
        auto profiles = c.get(profilesProvider).node();
        return Computed<std::optional<OverrideData>>::make([=](Reader& read) -> std::optional<OverrideData> {
            // An unknown id and a deleted profile both give no value. The lookup runs over the
            // whole list, so the result follows the profile wherever it stands in it.
            if (auto profile = getProfile(read(profiles), id))
                return profile->overrideData;
            return std::nullopt;
        });
    }
};

// Joins the view width and the text scale so that one watcher hears about either; the rest of the
// theme is narrowed away.
const Selector<VM2<double, TextScale>> layoutChangeProvider {
    "layoutChangeProvider",
    [](HolderContainer& c) {
        auto width = c.use(viewWidthProvider);
        auto textScale = select(c.get(themeSettingProvider).node(), [](const ThemeProps& t) { return t.textScale; });
        return Computed<VM2<double, TextScale>>::make([=](Reader& read) {
            return VM2<double, TextScale> { read(width), read(textScale) };
        });
    }
};

const Selector<VM2<int, bool>> checkIpProvider { "checkIpProvider", [](HolderContainer& c) {
                                                    auto counter = c.get(checkIpNumProvider).node();
                                                    return Computed<VM2<int, bool>>::make([=](Reader& read) {
                                                        // The second value is constant, so a watcher is
                                                        // prompted by the counter alone. Raising the counter
                                                        // is thus the way to ask for a new check.
                                                        return VM2<int, bool> { read(counter), true };
                                                    });
                                                } };

// The brightness is the family's argument, so a light and a dark seed can be held side by side,
// each following the same theme settings.
const SelectorFamily<ColorSchemeSeed, Brightness> genColorSchemeProvider {
    "genColorSchemeProvider",
    [](HolderContainer& c, const Brightness& brightness) {
        auto theme = select(c.get(themeSettingProvider).node(), [](const ThemeProps& t) {
            return VM2<std::optional<qint64>, SchemeVariant> { t.primaryColor, t.schemeVariant };
        });
        return Computed<ColorSchemeSeed>::make([=](Reader& read) {
            const auto& t = read(theme);
            // Without a chosen primary color the configured default seed is used, so the result
            // has a color in any case.
            return ColorSchemeSeed { t.a.value_or(config_defaults::seedColor), brightness, t.b };
        });
    }
};

// Gathers the inputs whose change calls for a new setup: the current profile's id, the text of the
// current script and the DNS settings when they are overridden. Editing the content of a profile
// under the same id does not change this value.
const Selector<VM3<std::optional<QString>, std::optional<QString>, std::optional<Dns>>> needSetupProvider {
    "needSetupProvider",
    [](HolderContainer& c) {
        auto currentId = c.get(currentProfileIdProvider).node();
        // The script is compared by its content, so switching to another script with the same text
        // is no change. No current script gives no value.
        auto script = select(c.get(scriptStateProvider).node(), [](const ScriptProps& s) -> std::optional<QString> {
            if (auto current = s.currentScript())
                return current->content;
            return std::nullopt;
        });
        auto overrideDns = c.get(overrideDnsProvider).node();
        auto dns = select(c.get(patchClashConfigProvider).node(), [](const ClashConfig& p) { return p.dns; });
        return Computed<VM3<std::optional<QString>, std::optional<QString>, std::optional<Dns>>>::make(
            [=](Reader& read) {
                std::optional<Dns> dnsPart;
                // With the override off the DNS part stays empty, so editing the DNS settings then
                // does not look like a reason for a new setup. Turning the override on fills it in
                // and changes the value.
                if (read(overrideDns))
                    dnsPart = read(dns);
                return VM3<std::optional<QString>, std::optional<QString>, std::optional<Dns>> { read(currentId),
                                                                                                 read(script),
                                                                                                 dnsPart };
            });
    }
};

const Selector<VM2<bool, bool>> autoSetSystemDnsStateProvider {
    "autoSetSystemDnsStateProvider",
    [](HolderContainer& c) {
        auto running = runningNode(c);
        auto realTun = c.get(realTunEnableProvider).node();
        auto autoDns
            = select(c.get(networkSettingProvider).node(), [](const NetworkProps& n) { return n.autoSetSystemDns; });
        return Computed<VM2<bool, bool>>::make([=](Reader& read) {
            // The first value needs both a running core and TUN actually in use, so stopping
            // either one turns it off. The second is the user's switch, kept apart so that the
            // watcher can tell the two cases from each other.
            return VM2<bool, bool> { read(running) && read(realTun), read(autoDns) };
        });
    }
};

// Answers once for the present moment and watches nothing; isCurrentPageProvider applies the same
// rule as a watched value, so a change to one belongs in the other as well.
bool isCurrentPage(HolderContainer& holders, PageLabel label, const std::function<bool(PageLabel, ViewMode)>& handler)
{
    const PageLabel current = holders.get(currentPageLabelProvider).state();
    if (current == label)
        return true;
    // The view mode selector is fetched only if there is a handler and the labels differ.
    return handler && handler(current, holders.use(viewModeProvider)->get());
}

ProfileOverrideState::ProfileOverrideState()
    : m_state(reactive::Source<ProfileOverrideStateModel>::make())
{ }

void ProfileOverrideState::updateState(
    const std::function<ProfileOverrideStateModel(const ProfileOverrideStateModel&)>& fn)
{
    // The function receives the present model and returns a complete new one, which is finished
    // before it replaces the old. Fields to be kept must therefore be carried over by the
    // function.
    m_state->set(fn(state()));
}

// The factory ignores the container, so the editing state starts from a default model and does not
// depend on other holders.
const AutoProvider<ProfileOverrideState> profileOverrideStateProvider {
    "profileOverrideStateProvider", [](HolderContainer&) { return std::make_shared<ProfileOverrideState>(); }
};

} // namespace kestivo
