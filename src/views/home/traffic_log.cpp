/*
 * Reads the panel's traffic log reply into entries, newest first and capped at
 * kMaxTrafficLogEntries, and formats byte counts and rates as text. Reading is lenient: a missing
 * or unreadable count becomes 0, a record that is not an object is skipped, and a reply of another
 * shape gives an empty list.
 */
#include "views/home/traffic_log.h"

#include "common/loose_number.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

namespace {

qint64 looseInt(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end())
        return 0;
    return parseInt(*it).value_or(0);
}

} // namespace

TrafficLogEntry TrafficLogEntry::fromJson(const Json& record)
{
    TrafficLogEntry entry;
    // Seconds beyond any real date would overflow the milliseconds.
    constexpr qint64 limit = 253402300799; // 9999-12-31
    const qint64 seconds = std::clamp<qint64>(looseInt(record, "record_at"), -limit, limit);
    entry.recordAt = QDateTime::fromMSecsSinceEpoch(seconds * 1000);
    entry.u = looseInt(record, "u");
    entry.d = looseInt(record, "d");
    const auto rate = record.find("server_rate");
    if (rate != record.end()) {
        const std::optional<double> value = parseDouble(*rate);
        // An unreadable or infinite rate becomes 1.0, while a missing one keeps the entry's
        // default.
        entry.serverRate = value && std::isfinite(*value) ? *value : 1.0;
    }
    return entry;
}

QList<TrafficLogEntry> parseTrafficLog(const Json& reply)
{
    const Json* data = nullptr;
    if (reply.is_object()) {
        const auto it = reply.find("data");
        if (it != reply.end())
            data = &*it;
    }
    // Newest first; equal times in the reply's order.
    struct Numbered {
        TrafficLogEntry entry;
        qsizetype index;
    };
    const auto newer = [](const Numbered& a, const Numbered& b) {
        return a.entry.recordAt != b.entry.recordAt ? a.entry.recordAt > b.entry.recordAt : a.index < b.index;
    };
    // Whatever the reply's length, no more than twice the kept number are
    // held at a time.
    std::vector<Numbered> kept;
    qsizetype taken = 0;
    const auto take = [&](const Json& record) {
        if (!record.is_object())
            return;
        kept.push_back({ TrafficLogEntry::fromJson(record), taken++ });
        if (qsizetype(kept.size()) < 2 * kMaxTrafficLogEntries)
            return;
        // Moves the newest records to the front and drops the rest. A dropped record could not
        // return, as enough newer ones are already held. The index breaks ties, so the cut among
        // equal times is definite.
        std::nth_element(kept.begin(), kept.begin() + kMaxTrafficLogEntries, kept.end(), newer);
        kept.resize(size_t(kMaxTrafficLogEntries));
    };
    // The records come either as one array or as an object of arrays, which are joined; other
    // values in that object are skipped.
    if (data && data->is_array()) {
        for (const Json& item : *data)
            take(item);
    } else if (data && data->is_object()) {
        for (const auto& [key, value] : data->items()) {
            if (!value.is_array())
                continue;
            for (const Json& item : value)
                take(item);
        }
    }
    std::sort(kept.begin(), kept.end(), newer);
    QList<TrafficLogEntry> logs;
    // Up to one less than twice the limit can be left after the last cut, so the limit is applied
    // again.
    for (size_t i = 0; i < kept.size() && qsizetype(i) < kMaxTrafficLogEntries; ++i)
        logs.append(kept[i].entry);
    return logs;
}

QString formatTrafficBytes(double bytes)
{
    // Written as a negation so that NaN ends here as well as zero and negative counts.
    if (!(bytes > 0))
        return QStringLiteral("0 B");
    static const char* const units[] { "B", "KB", "MB", "GB", "TB" };
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    // 1536 bytes give "1.50 KB", 20480 give "20.0 KB" and 153600 give "150 KB". Beyond the last
    // unit the number just grows.
    const int decimals = bytes >= 100 ? 0 : bytes >= 10 ? 1 : 2;
    return QString::number(bytes, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString trafficRateText(double rate)
{
    // A whole rate loses its decimals, so 2.0 gives "2" and 1.5 stays "1.5". The bound keeps the
    // cast to qint64 in range.
    if (std::isfinite(rate) && rate == std::trunc(rate) && std::abs(rate) < 1e15)
        return QString::number(qint64(rate));
    return QString::number(rate, 'g', QLocale::FloatingPointShortest);
}

} // namespace kestivo
