#pragma once

// What the application's lists remember across rebuilds and page visits,
// per list tag: where the user left the list (or -1 at its end) and the
// extents of the items already measured, kept for at most as many items as
// the list last had.

#include "enum/enums.h"
#include "state/holders/fixed_map.h"

#include <QHash>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace kestivo {

class ListMemory {
public:
    using Positions = QHash<CacheTag, double>;
    using Extents = QHash<CacheTag, std::shared_ptr<FixedMap<QString, double>>>;

    /// The stores of the process (kept in the global state).
    static ListMemory global();
    ListMemory(Positions& positions, Extents& extents)
        : m_positions(positions)
        , m_extents(extents)
    { }

    /// A user scroll came to rest or turned at `offset`: -1 when that is
    /// exactly the end, else the offset.
    void userScrolled(CacheTag tag, double offset, double maxExtent);
    /// Whether the list should be taken to its end on new data: only when
    /// the user left it at the end or never scrolled it.
    bool followsEnd(CacheTag tag) const;
    /// Where the user left the list: the offset, or -1 at its end or when
    /// never scrolled.
    double offset(CacheTag tag) const { return m_positions.value(tag, -1); }

    /// Sets the tag's map to at most `itemCount` entries (the oldest go),
    /// making an empty one when there is none.
    void prepareExtents(CacheTag tag, qsizetype itemCount);
    /// The remembered extent of `key`, measured by `compute` the first time.
    double extent(CacheTag tag, const QString& key, const std::function<double()>& compute);

private:
    Positions& m_positions;
    Extents& m_extents;
};

/// Scale of an item being dragged for reordering at drag progress t (0 to
/// 1): it grows to 102 % along an ease-in-out curve.
double liftScale(double t);

} // namespace kestivo
