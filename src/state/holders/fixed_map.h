#pragma once

// A bounded cache map that keeps the entries inserted last: a hit neither
// computes nor moves its entry, so eviction follows insertion, not use.

#include "common/ordered_map.h"

#include <QList>

#include <optional>
#include <utility>

namespace kestivo {

template <typename K, typename V> class FixedMap {
public:
    explicit FixedMap(qsizetype maxLength)
        : m_maxLength(maxLength)
    { }

    qsizetype maxLength() const { return m_maxLength; }

    /// The stored value of key; when it is absent or none, compute() is stored
    /// first (a new key at the end). Trims afterwards.
    template <typename Compute> std::optional<V> updateCacheValue(const K& key, Compute&& compute)
    {
        const std::optional<V>* found = m_entries.find(key);
        std::optional<V> value = found ? *found : std::nullopt;
        if (!value) {
            value = std::optional<V>(compute());
            m_entries.insert(key, value);
        }
        trim();
        return value;
    }

    void updateMaxLength(qsizetype maxLength)
    {
        m_maxLength = maxLength;
        trim();
    }

    /// A snapshot of the entries in insertion order.
    OrderedMap<K, std::optional<V>> map() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }

private:
    void trim()
    {
        if (m_entries.size() <= m_maxLength)
            return;
        OrderedMap<K, std::optional<V>> kept;
        const auto& entries = m_entries.entries();
        for (qsizetype i = entries.size() - std::max<qsizetype>(m_maxLength, 0); i < entries.size(); ++i)
            kept.insert(entries[i].first, entries[i].second);
        m_entries = std::move(kept);
    }

    qsizetype m_maxLength;
    OrderedMap<K, std::optional<V>> m_entries;
};

} // namespace kestivo
