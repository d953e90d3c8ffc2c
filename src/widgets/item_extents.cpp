/*
 * Connects QML lists to ListMemory, preparing the current tag's map for the current count on each
 * property change and before each lookup.
 */
#include "widgets/item_extents.h"

#include "common/enum_traits.h"

namespace kestivo {

ItemExtents::ItemExtents(QObject* parent)
    : QObject(parent)
    , m_memory(ListMemory::global())
{ }

void ItemExtents::setTag(const QString& tag)
{
    if (tag == m_tagName)
        return;
    m_tagName = tag;
    // An unknown name falls back to the rules tag, though tag() still returns the name as given.
    m_tag = enumFromName<CacheTag>(tag).value_or(CacheTag::rules);
    m_memory.prepareExtents(m_tag, m_count);
    Q_EMIT changed();
}

void ItemExtents::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    m_memory.prepareExtents(m_tag, m_count);
    Q_EMIT changed();
}

double ItemExtents::extent(const QString& key, QJSValue measure)
{
    m_memory.prepareExtents(m_tag, m_count);
    return m_memory.extent(m_tag, key, [&] { return measure.isCallable() ? measure.call().toNumber() : 0.0; });
}

} // namespace kestivo
