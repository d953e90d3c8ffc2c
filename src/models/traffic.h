#pragma once

// Traffic samples of the core with their display forms.

#include "common/json.h"
#include "common/record.h"
#include "enum/enums.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <ostream>

namespace kestivo {

/// A byte count ready for display: the value in the chosen unit.
struct TrafficValueShow {
    double value = 0;
    TrafficUnit unit = TrafficUnit::B;
    KESTIVO_VALUE_RECORD(TrafficValueShow, KESTIVO_FIELD(value), KESTIVO_FIELD(unit))
};

/// One byte count.
class TrafficValue {
public:
    TrafficValue(qint64 value = 0)
        : m_value(value)
    { }
    qint64 value() const { return m_value; }

    /// The largest unit the count exceeds (strictly): 1024 B, 1025 B = 1 KB.
    TrafficValueShow trafficValueShow() const;
    /// The shown value with at most 2 decimals: "1.5".
    QString showValue() const;
    /// "B", "KB", "MB", "GB" or "TB".
    QString showUnit() const;
    /// "1.5 KB".
    QString show() const;
    /// At most 1 decimal: "2.1 GB".
    QString shortShow() const;
    /// "1.5KB".
    QString toString() const;

    friend bool operator==(const TrafficValue& a, const TrafficValue& b) { return a.m_value == b.m_value; }
    friend size_t qHash(const TrafficValue& v, size_t seed) { return ::qHash(v.m_value, seed); }
    friend std::ostream& operator<<(std::ostream& os, const TrafficValue& v)
    {
        return os << v.toString().toStdString();
    }

private:
    qint64 m_value;
};

/// One sample of the core's transfer rate or total.
class Traffic {
public:
    /// A sample stamped now; an absent count is 0.
    Traffic(std::optional<qint64> up = std::nullopt, std::optional<qint64> down = std::nullopt);
    /// From the core's traffic answer: "up" and "down" (integers or absent).
    static Traffic fromMap(const Json& map);

    /// Milliseconds since the epoch when the sample was built.
    qint64 id() const { return m_id; }
    const TrafficValue& up() const { return m_up; }
    const TrafficValue& down() const { return m_down; }

    /// "1.5KB↑ 200B↓".
    QString toString() const;

    friend bool operator==(const Traffic& a, const Traffic& b)
    {
        return a.m_id == b.m_id && a.m_up == b.m_up && a.m_down == b.m_down;
    }
    friend size_t qHash(const Traffic& t, size_t seed)
    {
        return ::qHash(t.m_id, seed) ^ ::qHash(t.m_up.value(), seed) ^ ::qHash(t.m_down.value(), seed);
    }

private:
    qint64 m_id;
    TrafficValue m_up;
    TrafficValue m_down;
};

} // namespace kestivo
