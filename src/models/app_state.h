#pragma once

// The volatile state of the running application. Never stored; the global
// state replaces it whenever a field changes.

#include "common/identity.h"
#include "common/record.h"
#include "enum/enums.h"
#include "models/connection.h"
#include "models/core_records.h"
#include "models/delay_table.h"
#include "models/group.h"
#include "models/log.h"
#include "models/traffic.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

/// The bounded append-only list of the application shell.
template <typename T> class FixedList;

/// The platform's light or dark setting.
KESTIVO_ENUM(Brightness, light, dark)

struct ViewSize {
    double width = 0;
    double height = 0;
    KESTIVO_VALUE_RECORD(ViewSize, KESTIVO_FIELD(width), KESTIVO_FIELD(height))
};

/// Test address -> proxy name -> last delay (see Delay::value). One result
/// changes one shard of its table, and views find the changed names by
/// comparing the map before and after (DelayTable::changedNames).
using DelayMap = OrderedMap<QString, DelayTable>;

struct AppState {
    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::xboard;
    /// Installed applications; nothing on the desktop fills it.
    QStringList packages;
    /// Raising it sorts the proxies lists again.
    int sortNum = 0;
    ViewSize viewSize;
    DelayMap delayMap;
    QList<Group> groups;
    /// Raising it asks for a new public-address check.
    int checkIpNum = 0;
    std::optional<Brightness> brightness;
    /// Milliseconds since the running connection started; none while not connected.
    std::optional<qint64> runTime;
    QList<ExternalProvider> providers;
    std::optional<QString> localIp;
    // The bounded lists compare by identity: a change is seen when the list
    // object is replaced. The shell creates them with their bounds.
    Identity<FixedList<Connection>> requests;
    /// Version number of the operating system.
    int version = 0;
    Identity<FixedList<Log>> logs;
    Identity<FixedList<Traffic>> traffics;
    Traffic totalTraffic;
    QString proxiesQuery;
    bool realTunEnable = false;
    KESTIVO_VALUE_RECORD(AppState, KESTIVO_FIELD(isInit), KESTIVO_FIELD(backBlock), KESTIVO_FIELD(pageLabel),
                         KESTIVO_FIELD(packages), KESTIVO_FIELD(sortNum), KESTIVO_FIELD(viewSize),
                         KESTIVO_FIELD(delayMap), KESTIVO_FIELD(groups), KESTIVO_FIELD(checkIpNum),
                         KESTIVO_FIELD(brightness), KESTIVO_FIELD(runTime), KESTIVO_FIELD(providers),
                         KESTIVO_FIELD(localIp), KESTIVO_FIELD(requests), KESTIVO_FIELD(version), KESTIVO_FIELD(logs),
                         KESTIVO_FIELD(traffics), KESTIVO_FIELD(totalTraffic), KESTIVO_FIELD(proxiesQuery),
                         KESTIVO_FIELD(realTunEnable))

    /// mobile up to a width of 600, laptop up to 840, desktop above.
    ViewMode viewMode() const;
};

} // namespace kestivo
