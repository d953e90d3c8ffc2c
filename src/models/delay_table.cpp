/*
 * Stores delays in a two-level tree of shared, unmodified nodes. A name's hash picks its shard and
 * leaf; lookups walk down that path, and a write copies the nodes on it and then swaps in a new
 * root. Nodes off the path stay shared between copies, so comparing and diffing can skip a subtree
 * as soon as both sides hold the same pointer. A null pointer at any level stands for an empty
 * subtree, and the code treats it as such before reading through it.
 */
#include "models/delay_table.h"

#include <QStringList>

#include <algorithm>

namespace kestivo {

namespace {

// Null means the name is absent, which differs from a stored entry without a value: absent against
// untested counts as a change.
bool sameValue(const DelayTable::Value* a, const DelayTable::Value* b)
{
    if (!a || !b)
        return a == b;
    return *a == *b;
}

} // namespace

DelayTable::DelayTable(std::initializer_list<Entry> entries)
{
    // A name listed twice keeps its last value and counts once.
    for (const auto& [name, value] : entries)
        insert(name, value);
}

std::pair<size_t, size_t> DelayTable::placeOf(const QString& name)
{
    // A fixed seed: the place of a name must not depend on the process.
    const size_t h = qHash(name, size_t(0x5eed));
    // The remainder picks the shard and the next base-64 digit the leaf, so names sharing a shard
    // still spread out: a hash of 4165 gives shard 5 (4165 % 64) and leaf 1 (65 % 64).
    return { h % kFanOut, (h / kFanOut) % kFanOut };
}

namespace {

template <typename Leaf> const typename Leaf::value_type* entryIn(const Leaf* leaf, const QString& name)
{
    if (!leaf)
        return nullptr;
    for (const auto& entry : *leaf)
        if (entry.first == name)
            return &entry;
    return nullptr;
}

} // namespace

const DelayTable::Value* DelayTable::find(const QString& name) const
{
    if (!m_shards)
        return nullptr;
    const auto [shardAt, leafAt] = placeOf(name);
    const auto& shard = (*m_shards)[shardAt];
    if (!shard)
        return nullptr;
    const Entry* entry = entryIn((*shard)[leafAt].get(), name);
    return entry ? &entry->second : nullptr;
}

DelayTable::Value DelayTable::value(const QString& name) const
{
    const Value* found = find(name);
    return found ? *found : std::nullopt;
}

void DelayTable::insert(const QString& name, const Value& value)
{
    const auto [shardAt, leafAt] = placeOf(name);
    // Each node on the path is copied before it is changed, because other tables may hold the old
    // one.
    auto shards = m_shards ? std::make_shared<Shards>(*m_shards) : std::make_shared<Shards>();
    auto& shardSlot = (*shards)[shardAt];
    auto shard = shardSlot ? std::make_shared<Shard>(*shardSlot) : std::make_shared<Shard>();
    auto& leafSlot = (*shard)[leafAt];
    auto leaf = leafSlot ? std::make_shared<Leaf>(*leafSlot) : std::make_shared<Leaf>();
    const auto it
        = std::find_if(leaf->begin(), leaf->end(), [&name](const Entry& entry) { return entry.first == name; });
    if (it != leaf->end()) {
        it->second = value;
    } else {
        leaf->emplace_back(name, value);
        ++m_size;
    }
    // The root is replaced last, after every allocation, so one that throws leaves this table as
    // it was.
    leafSlot = std::move(leaf);
    shardSlot = std::move(shard);
    m_shards = std::move(shards);
}

namespace {

using LeafPtr = std::shared_ptr<const std::vector<DelayTable::Entry>>;

void addChanged(const LeafPtr& a, const LeafPtr& b, QSet<QString>& changed)
{
    if (a == b)
        return;
    if (a)
        for (const auto& [name, value] : *a) {
            const auto* other = entryIn(b.get(), name);
            if (!sameValue(&value, other ? &other->second : nullptr))
                changed.insert(name);
        }
    // Names in both leaves were compared above; only those missing from a remain.
    if (b)
        for (const auto& entry : *b)
            if (!entryIn(a.get(), entry.first))
                changed.insert(entry.first);
}

bool sameLeaf(const LeafPtr& a, const LeafPtr& b)
{
    if (a == b)
        return true;
    const size_t left = a ? a->size() : 0;
    const size_t right = b ? b->size() : 0;
    if (left != right)
        return false;
    // Past this check both leaves exist, as their sizes are equal and not zero.
    if (left == 0)
        return true;
    // Names are unique within a leaf, so with equal sizes a one-way check is enough.
    for (const auto& [name, value] : *a) {
        const auto* other = entryIn(b.get(), name);
        if (!other || other->second != value)
            return false;
    }
    return true;
}

} // namespace

QSet<QString> DelayTable::changedNames(const DelayTable& a, const DelayTable& b)
{
    QSet<QString> changed;
    if (a.m_shards == b.m_shards)
        return changed;
    static const Shards kNoShards {};
    static const Shard kNoLeaves {};
    const Shards& left = a.m_shards ? *a.m_shards : kNoShards;
    const Shards& right = b.m_shards ? *b.m_shards : kNoShards;
    for (size_t i = 0; i < kFanOut; ++i) {
        if (left[i] == right[i])
            continue;
        const Shard& l = left[i] ? *left[i] : kNoLeaves;
        const Shard& r = right[i] ? *right[i] : kNoLeaves;
        for (size_t j = 0; j < kFanOut; ++j)
            addChanged(l[j], r[j], changed);
    }
    return changed;
}

bool operator==(const DelayTable& a, const DelayTable& b)
{
    if (a.m_size != b.m_size)
        return false;
    // Equal, nonzero sizes mean both roots exist, which the dereferences below rely on.
    if (a.m_shards == b.m_shards || a.m_size == 0)
        return true;
    static const DelayTable::Shard kNoLeaves {};
    for (size_t i = 0; i < DelayTable::kFanOut; ++i) {
        const auto& l = (*a.m_shards)[i];
        const auto& r = (*b.m_shards)[i];
        if (l == r)
            continue;
        const auto& left = l ? *l : kNoLeaves;
        const auto& right = r ? *r : kNoLeaves;
        for (size_t j = 0; j < DelayTable::kFanOut; ++j)
            if (!sameLeaf(left[j], right[j]))
                return false;
    }
    return true;
}

QString DelayTable::toString() const
{
    QList<Entry> entries;
    entries.reserve(m_size);
    forEach([&entries](const QString& name, const Value& value) { entries.append({ name, value }); });
    std::sort(entries.begin(), entries.end(), [](const Entry& l, const Entry& r) { return l.first < r.first; });
    QStringList parts;
    parts.reserve(entries.size());
    for (const auto& [name, value] : std::as_const(entries))
        parts.append(name + QStringLiteral(": ") + (value ? QString::number(*value) : QStringLiteral("null")));
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

size_t qHash(const DelayTable& table, size_t seed)
{
    // Order-blind, as equality is.
    size_t h = 0;
    table.forEach([&h, seed](const QString& name, const DelayTable::Value& value) {
        // Addition ignores order, which matters because equal tables can hold a leaf's entries in
        // different orders.
        h += ::qHash(name, seed) ^ (value ? ::qHash(*value, seed) * 31 + 1 : 0);
    });
    return h ^ seed ^ size_t(table.size());
}

} // namespace kestivo
