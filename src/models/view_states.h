/*
 * Groups the inputs of a view or service into plain value records with defaults, so that a
 * provider can compute a new record and compare it with the last one. Each struct names its fields
 * in KESTIVO_VALUE_RECORD, and a field added to a struct belongs in that list too. Callbacks and
 * shared results are held through Identity, the other fields as plain values. LogsState alone adds
 * logic, deriving the visible entries from what it stores.
 */
#pragma once

// Small records that the state providers compute for one view or service
// each; a view rebuilds only when its record changes, so their equality
// decides when the interface updates.

#include "common/identity.h"
#include "common/record.h"
#include "enum/enums.h"
#include "models/app_state.h"
#include "models/group.h"
#include "models/ip_info.h"
#include "models/log.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestivo {

/// An element of the interface (a QML component or an icon source), named by
/// its URL.
using UiElement = QString;

struct TrayState {
    Mode mode = Mode::rule;
    int port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    // None is a value of its own here, distinct from an empty text.
    std::optional<QString> locale;
    std::optional<Brightness> brightness;
    // Whole Group records and not just their names, so the equality of this state rests on that of
    // Group.
    QList<Group> groups;
    OrderedMap<QString, QString> selectedMap;
    KESTIVO_VALUE_RECORD(TrayState, KESTIVO_FIELD(mode), KESTIVO_FIELD(port), KESTIVO_FIELD(autoLaunch),
                         KESTIVO_FIELD(systemProxy), KESTIVO_FIELD(tunEnable), KESTIVO_FIELD(isStart),
                         KESTIVO_FIELD(locale), KESTIVO_FIELD(brightness), KESTIVO_FIELD(groups),
                         KESTIVO_FIELD(selectedMap))
};

struct ProxyState {
    bool isStart = false;
    bool systemProxy = false;
    /// The hosts that bypass the system proxy.
    QStringList bassDomain;
    int port = 0;
    KESTIVO_VALUE_RECORD(ProxyState, KESTIVO_FIELD(isStart), KESTIVO_FIELD(systemProxy), KESTIVO_FIELD(bassDomain),
                         KESTIVO_FIELD(port))
};

struct GroupsState {
    QList<Group> value;
    KESTIVO_VALUE_RECORD(GroupsState, KESTIVO_FIELD(value))
};

// Carries names alone: a change inside a group that leaves the names and their order as they are
// does not make this state differ, unlike GroupsState.
struct GroupNamesState {
    QStringList groupNames;
    KESTIVO_VALUE_RECORD(GroupNamesState, KESTIVO_FIELD(groupNames))
};

struct ProxiesSelectorState {
    QStringList groupNames;
    // Nothing here ties this to groupNames: it may be none or a name the list does not hold, and a
    // reader has to cope with both.
    std::optional<QString> currentGroupName;
    KESTIVO_VALUE_RECORD(ProxiesSelectorState, KESTIVO_FIELD(groupNames), KESTIVO_FIELD(currentGroupName))
};

struct ProxiesListSelectorState {
    QStringList groupNames;
    OrderedSet<QString> currentUnfoldSet;
    ProxiesSortType proxiesSortType = ProxiesSortType::none;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    // A new number alone makes the record differ from the last one, even when names and sort type
    // stay the same.
    int sortNum = 0;
    int columns = 0;
    /// The proxies search text in lower case.
    QString query;
    KESTIVO_VALUE_RECORD(ProxiesListSelectorState, KESTIVO_FIELD(groupNames), KESTIVO_FIELD(currentUnfoldSet),
                         KESTIVO_FIELD(proxiesSortType), KESTIVO_FIELD(proxyCardType), KESTIVO_FIELD(sortNum),
                         KESTIVO_FIELD(columns), KESTIVO_FIELD(query))
};

struct ProxyGroupSelectorState {
    std::optional<QString> testUrl;
    ProxiesSortType proxiesSortType = ProxiesSortType::none;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int sortNum = 0;
    GroupType groupType = GroupType::Selector;
    // A list, so the order counts: the same proxies in another order make a different state.
    QList<Proxy> proxies;
    int columns = 0;
    KESTIVO_VALUE_RECORD(ProxyGroupSelectorState, KESTIVO_FIELD(testUrl), KESTIVO_FIELD(proxiesSortType),
                         KESTIVO_FIELD(proxyCardType), KESTIVO_FIELD(sortNum), KESTIVO_FIELD(groupType),
                         KESTIVO_FIELD(proxies), KESTIVO_FIELD(columns))
};

// Offset and index share one record, so a view gets both from the same update.
struct ProxiesListHeaderSelectorState {
    double offset = 0;
    int currentIndex = 0;
    KESTIVO_VALUE_RECORD(ProxiesListHeaderSelectorState, KESTIVO_FIELD(offset), KESTIVO_FIELD(currentIndex))
};

struct ProxiesActionsState {
    PageLabel pageLabel = PageLabel::xboard;
    ProxiesType type = ProxiesType::tab;
    bool hasProviders = false;
    KESTIVO_VALUE_RECORD(ProxiesActionsState, KESTIVO_FIELD(pageLabel), KESTIVO_FIELD(type),
                         KESTIVO_FIELD(hasProviders))
};

struct ProxyCardState {
    QString proxyName;
    std::optional<QString> testUrl;
    KESTIVO_VALUE_RECORD(ProxyCardState, KESTIVO_FIELD(proxyName), KESTIVO_FIELD(testUrl))
};

struct StartButtonSelectorState {
    bool isInit = false;
    bool hasProfile = false;
    KESTIVO_VALUE_RECORD(StartButtonSelectorState, KESTIVO_FIELD(isInit), KESTIVO_FIELD(hasProfile))
};

// The icon and the view are held as URL texts, not as live interface objects, so an item can be
// copied and compared like the other records.
struct NavigationItem {
    UiElement icon;
    PageLabel label = PageLabel::xboard;
    std::optional<QString> description;
    UiElement view;
    bool keep = true;
    std::optional<QString> path;
    // One item may carry several modes; the default empty list names none.
    QList<NavigationItemMode> modes;
    KESTIVO_VALUE_RECORD(NavigationItem, KESTIVO_FIELD(icon), KESTIVO_FIELD(label), KESTIVO_FIELD(description),
                         KESTIVO_FIELD(view), KESTIVO_FIELD(keep), KESTIVO_FIELD(path), KESTIVO_FIELD(modes))
};

struct NavigationItemsState {
    QList<NavigationItem> value;
    KESTIVO_VALUE_RECORD(NavigationItemsState, KESTIVO_FIELD(value))
};

// Holds the same kind of list as NavigationItemsState but is a separate type, so one cannot be
// passed where the other is expected.
struct MoreToolsSelectorState {
    QList<NavigationItem> navigationItems;
    KESTIVO_VALUE_RECORD(MoreToolsSelectorState, KESTIVO_FIELD(navigationItems))
};

struct LogsState {
    // The unfiltered entries. The visible ones are derived by list(), so a changed query or level
    // choice loses nothing.
    QList<Log> logs;
    /// Names of the levels to show; empty shows every level.
    QStringList keywords;
    // Kept as given; list() and passes() lower it when they run. Empty lets every payload through.
    QString query;
    // Starts true, which tells a state that has not been filled yet from one that was loaded and
    // holds no entries.
    bool loading = true;
    KESTIVO_VALUE_RECORD(LogsState, KESTIVO_FIELD(logs), KESTIVO_FIELD(keywords), KESTIVO_FIELD(query),
                         KESTIVO_FIELD(loading))

    /// The entries whose level is chosen and whose payload or level name
    /// contains the query, ignoring case; in the order of logs.
    QList<Log> list() const;
    /// Whether one entry is among list()'s.
    bool passes(const Log& log) const;
};

struct NetworkDetectionState {
    bool isLoading = false;
    bool isTesting = false;
    /// The last public-address check; none before one answered.
    Identity<const IpInfo> ipInfo;
    KESTIVO_VALUE_RECORD(NetworkDetectionState, KESTIVO_FIELD(isLoading), KESTIVO_FIELD(isTesting),
                         KESTIVO_FIELD(ipInfo))
};

struct AppBarSearchState {
    // std::function has no equality between two callables, so the callback counts by identity.
    // Passing a newly made callback that does the same still makes the state differ; keep the
    // object to avoid a rebuild.
    Identity<const std::function<void(const QString&)>> onSearch;
    bool isSearch = false;
    KESTIVO_VALUE_RECORD(AppBarSearchState, KESTIVO_FIELD(onSearch), KESTIVO_FIELD(isSearch))
};

struct AppBarEditState {
    int editCount = 0;
    bool isEdit = false;
    // Compared by identity like onSearch, so it should be the same object as long as the action is
    // the same.
    Identity<const std::function<void()>> onExit;
    KESTIVO_VALUE_RECORD(AppBarEditState, KESTIVO_FIELD(editCount), KESTIVO_FIELD(isEdit), KESTIVO_FIELD(onExit))
};

struct AppBarState {
    QList<UiElement> actions;
    std::optional<UiElement> leading;
    // Independent of editState: the type allows both, either or none to be set, so a reader
    // decides which one wins.
    std::optional<AppBarSearchState> searchState;
    std::optional<AppBarEditState> editState;
    KESTIVO_VALUE_RECORD(AppBarState, KESTIVO_FIELD(actions), KESTIVO_FIELD(leading), KESTIVO_FIELD(searchState),
                         KESTIVO_FIELD(editState))
};

} // namespace kestivo
