#pragma once

// The last delay of every node measured against one test address, as a value
// that is cheap to change one entry at a time. The entries are spread by the
// hash of their name over two levels of shards, 4,096 small leaves in all; a
// copy shares every shard, and setting one entry copies one shard of each
// level and one leaf of a few entries. Two tables derived from each other
// compare and diff shard by shard, so a delay result costs about the same
// work in a group of 500 nodes as in one of 50,000.

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestivo {

class DelayTable {
public:
    /// See Delay::value: none untested, 0 testing, -1 failed, else ms.
    using Value = std::optional<int>;
    using Entry = std::pair<QString, Value>;

    DelayTable() = default;
    DelayTable(std::initializer_list<Entry> entries);

    /// The stored entry, or null for a name never set.
    const Value* find(const QString& name) const;
    bool contains(const QString& name) const { return find(name) != nullptr; }
    /// The stored value; none for a name never set.
    Value value(const QString& name) const;
    /// Sets the entry; other copies of the table keep what they had.
    void insert(const QString& name, const Value& value);

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    /// Every entry in no fixed order.
    template <typename Fn> void forEach(Fn&& fn) const
    {
        if (!m_shards)
            return;
        for (const auto& shard : *m_shards)
            if (shard)
                for (const auto& leaf : *shard)
                    if (leaf)
                        for (const auto& [name, value] : *leaf)
                            fn(name, value);
    }

    /// The names whose entry differs between the two tables (set in one
    /// only, or to another value). Work in the size of the shards that
    /// differ: nothing for a table and its unchanged copy.
    static QSet<QString> changedNames(const DelayTable& a, const DelayTable& b);

    friend bool operator==(const DelayTable& a, const DelayTable& b);
    /// "{name: value, …}" sorted by name.
    QString toString() const;
    friend size_t qHash(const DelayTable& table, size_t seed);

private:
    static constexpr size_t kFanOut = 64;
    /// The entries of one leaf, in the order they were first set.
    using Leaf = std::vector<Entry>;
    using Shard = std::array<std::shared_ptr<const Leaf>, kFanOut>;
    using Shards = std::array<std::shared_ptr<const Shard>, kFanOut>;
    /// The shard and the leaf in it of a name.
    static std::pair<size_t, size_t> placeOf(const QString& name);

    std::shared_ptr<const Shards> m_shards;
    qsizetype m_size = 0;
};

} // namespace kestivo
