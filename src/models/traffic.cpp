/*
 * Picks a display unit for a byte count and formats it, and builds stamped samples from the core's
 * JSON. The text forms all go through trafficValueShow(), so number and unit agree.
 */
#include "models/traffic.h"

#include "common/extensions.h"

#include <QDateTime>

namespace kestivo {

namespace {

// A missing key, a non-number and a map that is no object all give none, which the Traffic
// constructor turns into 0.
std::optional<qint64> count(const Json& map, const char* key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number())
        return std::nullopt;
    return record::fromJsonValue<qint64>(*it);
}

} // namespace

TrafficValueShow TrafficValue::trafficValueShow() const
{
    constexpr qint64 kb = 1024, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    const double v = double(m_value);
    // Tested from the largest unit down, each strictly: 1536 gives 1.5 KB, while exactly 1048576
    // is still 1024 KB. A negative count falls through to bytes.
    if (m_value > tb)
        return { v / double(tb), TrafficUnit::TB };
    if (m_value > gb)
        return { v / double(gb), TrafficUnit::GB };
    if (m_value > mb)
        return { v / double(mb), TrafficUnit::MB };
    if (m_value > kb)
        return { v / double(kb), TrafficUnit::KB };
    return { v, TrafficUnit::B };
}

QString TrafficValue::showValue() const
{
    return fixed(trafficValueShow().value, 2);
}

QString TrafficValue::showUnit() const
{
    return enumName(trafficValueShow().unit);
}

QString TrafficValue::show() const
{
    return showValue() + QLatin1Char(' ') + showUnit();
}

QString TrafficValue::shortShow() const
{
    return fixed(trafficValueShow().value, 1) + QLatin1Char(' ') + showUnit();
}

QString TrafficValue::toString() const
{
    return showValue() + showUnit();
}

Traffic::Traffic(std::optional<qint64> up, std::optional<qint64> down)
    : m_id(QDateTime::currentMSecsSinceEpoch())
    , m_up(up.value_or(0))
    , m_down(down.value_or(0))
{ }

Traffic Traffic::fromMap(const Json& map)
{
    return Traffic(count(map, "up"), count(map, "down"));
}

QString Traffic::toString() const
{
    return m_up.toString() + QStringLiteral("↑ ") + m_down.toString() + QStringLiteral("↓");
}

} // namespace kestivo
