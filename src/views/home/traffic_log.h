#pragma once

// The account's traffic per day as the panel records it: date, the node's
// rate multiplier, uploaded and downloaded bytes. Loosely typed fields fall
// back to safe values; the list is newest first.

#include "common/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestivo {

struct TrafficLogEntry {
    QDateTime recordAt;
    qint64 u = 0;
    qint64 d = 0;
    double serverRate = 1.0;

    static TrafficLogEntry fromJson(const Json& record);
};

/// The most records a reply yields: the newest ones.
inline constexpr qsizetype kMaxTrafficLogEntries = 1000;

/// The records of a "/user/stat/getTrafficLog" reply: its "data" as a list,
/// or the lists among the values of a map, in the map's order; elements that
/// are not objects are skipped; sorted by time, newest first; at most
/// kMaxTrafficLogEntries of them.
QList<TrafficLogEntry> parseTrafficLog(const Json& reply);

/// "0 B", "1.50 KB", "150 B": two decimals below 10, one below 100, none
/// above; trailing zeros kept; units up to TB.
QString formatTrafficBytes(double bytes);

/// The rate for "Rate: {0}x": without decimals when whole, else the shortest
/// decimal form.
QString trafficRateText(double rate);

} // namespace kestivo
