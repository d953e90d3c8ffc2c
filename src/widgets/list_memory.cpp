/*
 * ListMemory holds only references to two hashes, so copies of it write to the same stores, which
 * must outlive them. prepareExtents has to run for a tag before extent can remember anything for
 * it. liftScale uses none of this state.
 */
#include "widgets/list_memory.h"

#include "state/global_state.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace kestivo {

ListMemory ListMemory::global()
{
    GlobalState& state = globalState();
    return ListMemory(state.listScrollCache, state.itemExtentCache);
}

void ListMemory::userScrolled(CacheTag tag, double offset, double maxExtent)
{
    // Exactly the end: one pixel short means the user is reading.
    m_positions[tag] = offset == maxExtent ? -1 : offset;
}

bool ListMemory::followsEnd(CacheTag tag) const
{
    // The default of -1 makes an unknown tag read like a list left at its end.
    return m_positions.value(tag, -1) < 0;
}

void ListMemory::prepareExtents(CacheTag tag, qsizetype itemCount)
{
    auto found = m_extents.find(tag);
    if (found != m_extents.end() && found.value())
        found.value()->updateMaxLength(itemCount);
    else
        m_extents.insert(tag, std::make_shared<FixedMap<QString, double>>(itemCount));
}

double ListMemory::extent(CacheTag tag, const QString& key, const std::function<double()>& compute)
{
    const auto found = m_extents.constFind(tag);
    // Without a prepared map the extent is measured on each call.
    if (found == m_extents.constEnd() || !found.value())
        return compute();
    return found.value()->updateCacheValue(key, compute).value_or(0);
}

double liftScale(double t)
{
    static const QEasingCurve easeInOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }();
    // At t = 0.5 the symmetric curve gives 0.5, so the scale is 1.01.
    return 1 + 0.02 * easeInOut.valueForProgress(std::clamp(t, 0.0, 1.0));
}

} // namespace kestivo
