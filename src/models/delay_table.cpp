#include "models/delay_table.h"

#include <QStringList>

#include <algorithm>

namespace kestivo {

namespace {

bool sameValue(const DelayTable::Value* a, const DelayTable::Value* b)
{
    if (!a || !b)
        return a == b;
    return *a == *b;
}

} // namespace

DelayTable::DelayTable(std::initializer_list<Entry> entries)
{
    for (const auto& [name, value] : entries)
        insert(name, value);
}

qsizetype DelayTable::shardOf(const QString& name)
{
    // A fixed seed: the shard of a name must not depend on the process.
    return qsizetype(qHash(name, size_t(0x5eed)) % size_t(kShardCount));
}

const DelayTable::Value* DelayTable::find(const QString& name) const
{
    if (!m_shards)
        return nullptr;
    const auto& shard = (*m_shards)[size_t(shardOf(name))];
    if (!shard)
        return nullptr;
    const auto it = shard->constFind(name);
    return it == shard->cend() ? nullptr : &it.value();
}

DelayTable::Value DelayTable::value(const QString& name) const
{
    const Value* found = find(name);
    return found ? *found : std::nullopt;
}

void DelayTable::insert(const QString& name, const Value& value)
{
    const auto at = size_t(shardOf(name));
    auto shards = m_shards ? std::make_shared<Shards>(*m_shards) : std::make_shared<Shards>();
    auto shard = (*shards)[at] ? std::make_shared<Shard>(*(*shards)[at]) : std::make_shared<Shard>();
    const auto before = shard->size();
    shard->insert(name, value);
    m_size += shard->size() - before;
    (*shards)[at] = std::move(shard);
    m_shards = std::move(shards);
}

QSet<QString> DelayTable::changedNames(const DelayTable& a, const DelayTable& b)
{
    QSet<QString> changed;
    if (a.m_shards == b.m_shards)
        return changed;
    static const Shards kNone {};
    const Shards& left = a.m_shards ? *a.m_shards : kNone;
    const Shards& right = b.m_shards ? *b.m_shards : kNone;
    for (size_t i = 0; i < size_t(kShardCount); ++i) {
        if (left[i] == right[i])
            continue;
        static const Shard kEmpty;
        const Shard& l = left[i] ? *left[i] : kEmpty;
        const Shard& r = right[i] ? *right[i] : kEmpty;
        for (auto it = l.cbegin(); it != l.cend(); ++it) {
            const auto other = r.constFind(it.key());
            if (!sameValue(&it.value(), other == r.cend() ? nullptr : &other.value()))
                changed.insert(it.key());
        }
        for (auto it = r.cbegin(); it != r.cend(); ++it)
            if (!l.contains(it.key()))
                changed.insert(it.key());
    }
    return changed;
}

bool operator==(const DelayTable& a, const DelayTable& b)
{
    if (a.m_size != b.m_size)
        return false;
    if (a.m_shards == b.m_shards || a.m_size == 0)
        return true;
    for (size_t i = 0; i < size_t(DelayTable::kShardCount); ++i) {
        const auto& l = (*a.m_shards)[i];
        const auto& r = (*b.m_shards)[i];
        if (l == r)
            continue;
        const bool leftEmpty = !l || l->isEmpty();
        const bool rightEmpty = !r || r->isEmpty();
        if (leftEmpty || rightEmpty) {
            if (leftEmpty != rightEmpty)
                return false;
            continue;
        }
        if (*l != *r)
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
        h += ::qHash(name, seed) ^ (value ? ::qHash(*value, seed) * 31 + 1 : 0);
    });
    return h ^ seed ^ size_t(table.size());
}

} // namespace kestivo
