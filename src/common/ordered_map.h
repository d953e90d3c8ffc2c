#pragma once

// Insertion-ordered map and set for record fields. Their order is kept for the
// JSON they write (stored documents and the core's document are read by people
// and diffed), while equality and hash ignore it: two maps with the same pairs
// are equal whatever order the pairs were entered in.

#include <QHash>
#include <QList>
#include <QSet>

#include <initializer_list>
#include <utility>

namespace kestivo {

template <typename K, typename V> class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto& e : entries)
            insert(e.first, e.second);
    }

    /// Replaces the value of an existing key in place; appends a new key.
    void insert(const K& key, const V& value)
    {
        if (auto it = m_index.constFind(key); it != m_index.cend()) {
            m_entries[*it].second = value;
            return;
        }
        m_index.insert(key, m_entries.size());
        m_entries.append({ key, value });
    }

    bool remove(const K& key)
    {
        auto it = m_index.find(key);
        if (it == m_index.end())
            return false;
        const auto pos = *it;
        m_entries.removeAt(pos);
        m_index.erase(it);
        for (auto& index : m_index) {
            if (index > pos)
                --index;
        }
        return true;
    }

    bool contains(const K& key) const { return m_index.contains(key); }
    const V* find(const K& key) const
    {
        auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_entries[*it].second;
    }
    V value(const K& key, const V& fallback = V {}) const
    {
        const V* found = find(key);
        return found ? *found : fallback;
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QList<K> keys() const
    {
        QList<K> out;
        out.reserve(m_entries.size());
        for (const auto& e : m_entries)
            out.append(e.first);
        return out;
    }
    const QList<Entry>& entries() const { return m_entries; }
    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b)
    {
        // Copies share their entries until one changes: the state holders
        // compare a large map with its own copy on every unrelated write.
        if (a.m_entries.isSharedWith(b.m_entries))
            return true;
        if (a.size() != b.size())
            return false;
        for (const auto& [key, value] : a.m_entries) {
            const V* other = b.find(key);
            if (!other || !(*other == value))
                return false;
        }
        return true;
    }

private:
    QList<Entry> m_entries;
    QHash<K, qsizetype> m_index;
};

template <typename T> class OrderedSet {
public:
    using const_iterator = typename QList<T>::const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> values)
    {
        for (const auto& v : values)
            insert(v);
    }

    /// Repeated members collapse into the first.
    bool insert(const T& value)
    {
        if (m_members.contains(value))
            return false;
        m_members.insert(value);
        m_order.append(value);
        return true;
    }
    bool remove(const T& value)
    {
        if (!m_members.remove(value))
            return false;
        m_order.removeOne(value);
        return true;
    }
    bool contains(const T& value) const { return m_members.contains(value); }
    qsizetype size() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    const QList<T>& values() const { return m_order; }
    const_iterator begin() const { return m_order.cbegin(); }
    const_iterator end() const { return m_order.cend(); }

    friend bool operator==(const OrderedSet& a, const OrderedSet& b) { return a.m_members == b.m_members; }

private:
    QList<T> m_order;
    QSet<T> m_members;
};

} // namespace kestivo
