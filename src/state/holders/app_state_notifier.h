#pragma once

// The holder of the volatile application state and its per-field holders.
// Every write goes through AppStateNotifier::updateState: watchers hear of
// it only when the record changed, and the record is mirrored into
// GlobalState::appState on every call. Nothing here is stored.

#include "common/reactive.h"
#include "models/app_state.h"
#include "state/holders/fixed_list.h"
#include "state/holders/holder_container.h"
#include "state/holders/record_field.h"

#include <functional>

namespace kestivo {

class AppStateNotifier {
public:
    /// Starts from global.appState().
    explicit AppStateNotifier(GlobalState& global);

    const AppState& state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<AppState>> node() const { return m_state; }

    /// next = fn(current). A throwing fn leaves everything as it was.
    void updateState(const std::function<AppState(const AppState&)>& fn);

private:
    GlobalState& m_global;
    std::shared_ptr<reactive::Source<AppState>> m_state;
};

inline const Provider<AppStateNotifier> appStateProvider { "appStateProvider", [](HolderContainer& c) {
                                                              return std::make_shared<AppStateNotifier>(c.global());
                                                          } };

/// One field of the application state; every writer may set it.
template <typename T>
class AppStateField : public RecordField<AppStateNotifier, AppState, &AppStateNotifier::updateState, T> {
public:
    using RecordField<AppStateNotifier, AppState, &AppStateNotifier::updateState, T>::RecordField;
    void setValue(const T& value) { this->setField(value); }
};

/// A counter whose changes, not its value, mean something.
class CounterField : public AppStateField<int> {
public:
    using AppStateField::AppStateField;
    /// Stores the counter plus one and returns it.
    int add()
    {
        const int next = state() + 1;
        setValue(next);
        return next;
    }
};

/// A bounded list field: every append publishes a new list object over the
/// same items, which the application state sees as a change.
template <typename T> class FixedListField : public AppStateField<Identity<FixedList<T>>> {
public:
    using Base = AppStateField<Identity<FixedList<T>>>;
    using Base::Base;

    void add(const T& item)
    {
        auto next = Identity<FixedList<T>>::make(this->state()->copyWith());
        next->add(item);
        this->setValue(next);
    }
    /// Several items in one publication; nothing for none.
    void addAll(const QList<T>& items)
    {
        if (items.isEmpty())
            return;
        auto next = Identity<FixedList<T>>::make(this->state()->copyWith());
        for (const T& item : items)
            next->add(item);
        this->setValue(next);
    }
    void clear()
    {
        auto next = Identity<FixedList<T>>::make(this->state()->copyWith());
        next->clear();
        this->setValue(next);
    }
};

class Providers : public AppStateField<QList<ExternalProvider>> {
public:
    using AppStateField::AppStateField;
    /// Replaces the provider of the same name; never adds one.
    void setProvider(const std::optional<ExternalProvider>& provider);
};

class DelayDataSource : public AppStateField<DelayMap> {
public:
    using AppStateField::AppStateField;
    /// Records one result under its test address and proxy name. A
    /// watcher finds what changed with DelayTable::changedNames on the
    /// tables before and after.
    void setDelay(const Delay& delay);
};

class RunTime : public AppStateField<std::optional<qint64>> {
public:
    using AppStateField::AppStateField;
    /// Connected: the run time holds a value.
    bool isStart() const { return state().has_value(); }
};

template <typename H, typename T> Provider<H> appStateFieldProvider(const char* name, T AppState::*member)
{
    return { name, [member](HolderContainer& c) { return std::make_shared<H>(c.get(appStateProvider), member); } };
}

using Init = AppStateField<bool>;
using BackBlock = AppStateField<bool>;
using CurrentPageLabel = AppStateField<PageLabel>;
using Packages = AppStateField<QStringList>;
using SortNum = CounterField;
using ViewSizeHolder = AppStateField<ViewSize>;
using Groups = AppStateField<QList<Group>>;
using CheckIpNum = CounterField;
using AppBrightness = AppStateField<std::optional<Brightness>>;
using LocalIp = AppStateField<std::optional<QString>>;
using Requests = FixedListField<Connection>;
using Version = AppStateField<int>;
using Logs = FixedListField<Log>;
using Traffics = FixedListField<Traffic>;
using TotalTraffic = AppStateField<Traffic>;
using ProxiesQuery = AppStateField<QString>;
using RealTunEnable = AppStateField<bool>;

inline const auto initProvider = appStateFieldProvider<Init>("initProvider", &AppState::isInit);
inline const auto backBlockProvider = appStateFieldProvider<BackBlock>("backBlockProvider", &AppState::backBlock);
inline const auto currentPageLabelProvider
    = appStateFieldProvider<CurrentPageLabel>("currentPageLabelProvider", &AppState::pageLabel);
inline const auto packagesProvider = appStateFieldProvider<Packages>("packagesProvider", &AppState::packages);
inline const auto sortNumProvider = appStateFieldProvider<SortNum>("sortNumProvider", &AppState::sortNum);
inline const auto viewSizeProvider = appStateFieldProvider<ViewSizeHolder>("viewSizeProvider", &AppState::viewSize);
inline const auto delayDataSourceProvider
    = appStateFieldProvider<DelayDataSource>("delayDataSourceProvider", &AppState::delayMap);
inline const auto groupsProvider = appStateFieldProvider<Groups>("groupsProvider", &AppState::groups);
inline const auto checkIpNumProvider = appStateFieldProvider<CheckIpNum>("checkIpNumProvider", &AppState::checkIpNum);
inline const auto appBrightnessProvider
    = appStateFieldProvider<AppBrightness>("appBrightnessProvider", &AppState::brightness);
inline const auto runTimeProvider = appStateFieldProvider<RunTime>("runTimeProvider", &AppState::runTime);
inline const auto providersProvider = appStateFieldProvider<Providers>("providersProvider", &AppState::providers);
inline const auto localIpProvider = appStateFieldProvider<LocalIp>("localIpProvider", &AppState::localIp);
inline const auto requestsProvider = appStateFieldProvider<Requests>("requestsProvider", &AppState::requests);
inline const auto versionProvider = appStateFieldProvider<Version>("versionProvider", &AppState::version);
inline const auto logsProvider = appStateFieldProvider<Logs>("logsProvider", &AppState::logs);
inline const auto trafficsProvider = appStateFieldProvider<Traffics>("trafficsProvider", &AppState::traffics);
inline const auto totalTrafficProvider
    = appStateFieldProvider<TotalTraffic>("totalTrafficProvider", &AppState::totalTraffic);
inline const auto proxiesQueryProvider
    = appStateFieldProvider<ProxiesQuery>("proxiesQueryProvider", &AppState::proxiesQuery);
inline const auto realTunEnableProvider
    = appStateFieldProvider<RealTunEnable>("realTunEnableProvider", &AppState::realTunEnable);

/// Derived from the view size while watched: its width, its view mode
/// (up to 600 mobile, over 840 desktop, else laptop) and whether that is mobile.
extern const AutoProvider<reactive::Computed<double>> viewWidthProvider;
extern const AutoProvider<reactive::Computed<ViewMode>> viewModeProvider;
extern const AutoProvider<reactive::Computed<bool>> isMobileViewProvider;

} // namespace kestivo
