/*
 * Turns pointer positions into a landing place and a chain of edge-scroll steps. A start, a move
 * or a changed contentY during a drag runs update, which recomputes the target and schedules
 * scrollStep while the row sticks out of the view; scrollStep then runs update again, which
 * schedules the next step. A drag is on while m_from is 0 or more, and a step is pending while
 * m_step is set. Row height and count must be set before start, which does nothing without them.
 */
#include "widgets/reorder_drag.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

ReorderDrag::ReorderDrag(QObject* parent)
    : QObject(parent)
    , m_scheduler(&Scheduler::system())
{ }

ReorderDrag::~ReorderDrag()
{
    // The scheduled call captures this, so it must not fire after destruction.
    if (m_step)
        m_step->cancel();
}

void ReorderDrag::start(int index, double pointerY)
{
    if (index < 0 || index >= m_count || m_rowHeight <= 0)
        return;
    m_from = index;
    m_target = index;
    m_pointerY = pointerY;
    m_grabContentY = pointerY + m_contentY;
    update();
}

void ReorderDrag::move(double pointerY)
{
    if (m_from < 0)
        return;
    m_pointerY = pointerY;
    update();
}

void ReorderDrag::finish()
{
    if (m_from < 0)
        return;
    stopScrolling();
    const int from = m_from;
    const int to = m_target;
    // Cleared before the signals, so a receiver that changes contentY no longer sets off update.
    m_from = -1;
    m_target = -1;
    Q_EMIT dragChanged();
    if (to != from)
        Q_EMIT reordered(from, to);
}

double ReorderDrag::shiftFor(int index, int from, int target) const
{
    if (from < 0 || index == from)
        return 0;
    // With from 1 and target 3, rows 2 and 3 move up by one height and row 4 stays.
    if (from < target && index > from && index <= target)
        return -m_rowHeight;
    if (target < from && index >= target && index < from)
        return m_rowHeight;
    return 0;
}

double ReorderDrag::dragOffset() const
{
    if (m_from < 0)
        return 0;
    // Grabbed at pointer 100 with contentY 50, the row is held at 150; scrolling to 70 under a
    // still pointer gives an offset of 20.
    return m_pointerY + m_contentY - m_grabContentY;
}

void ReorderDrag::update()
{
    if (m_from >= 0) {
        // The row lands on the place its middle is over.
        const double middle = (m_from + 0.5) * m_rowHeight + dragOffset();
        // With rows of 40, row 2 dragged down by 25 has its middle at 125, so it lands on 3. The
        // clamp holds a row dragged past either end on the first or last place.
        m_target = std::clamp(static_cast<int>(std::floor(middle / m_rowHeight)), 0, std::max(0, m_count - 1));
        if (!m_step && edgeScrollTarget())
            m_step = m_scheduler->callAfter(scrollInterval, [this] { scrollStep(); });
    }
    Q_EMIT dragChanged();
}

std::optional<double> ReorderDrag::edgeScrollTarget() const
{
    if (m_from < 0)
        return std::nullopt;
    const double top = m_from * m_rowHeight + dragOffset() - m_contentY;
    const double bottom = top + m_rowHeight;
    double next = m_contentY;
    // The step is as long as the overshoot, up to the limit: 5 pixels out scrolls 5, 50 pixels out
    // scrolls 20.
    if (top < 0 && m_contentY > m_minContentY)
        next = std::max(m_minContentY, m_contentY - std::min(-top, maxScrollStep));
    else if (bottom > m_viewportHeight && m_contentY < m_maxContentY)
        next = std::min(m_maxContentY, m_contentY + std::min(bottom - m_viewportHeight, maxScrollStep));
    // Less than a pixel is not worth a step.
    if (std::abs(next - m_contentY) < 1)
        return std::nullopt;
    return next;
}

void ReorderDrag::scrollStep()
{
    // Reset first, because update schedules a step only when none is pending.
    m_step.reset();
    const auto next = edgeScrollTarget();
    if (!next) {
        Q_EMIT dragChanged();
        return;
    }
    // The list moves its content and binds the new offset back; the lifted
    // row stays under the pointer and so travels through the list.
    Q_EMIT scrollRequested(*next);
    // Set here too, so update works with the new offset even if the list has not bound it back
    // yet.
    m_contentY = *next;
    update();
}

void ReorderDrag::stopScrolling()
{
    if (!m_step)
        return;
    m_step->cancel();
    m_step.reset();
}

void ReorderDrag::setRowHeight(double height)
{
    if (height == m_rowHeight)
        return;
    m_rowHeight = height;
    Q_EMIT geometryChanged();
}

void ReorderDrag::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    Q_EMIT geometryChanged();
}

void ReorderDrag::setViewportHeight(double height)
{
    if (height == m_viewportHeight)
        return;
    m_viewportHeight = height;
    Q_EMIT geometryChanged();
}

void ReorderDrag::setContentY(double y)
{
    if (y == m_contentY)
        return;
    m_contentY = y;
    Q_EMIT geometryChanged();
    if (m_from >= 0)
        update();
}

void ReorderDrag::setMinContentY(double y)
{
    if (y == m_minContentY)
        return;
    m_minContentY = y;
    Q_EMIT geometryChanged();
}

void ReorderDrag::setMaxContentY(double y)
{
    if (y == m_maxContentY)
        return;
    m_maxContentY = y;
    Q_EMIT geometryChanged();
}

} // namespace kestivo
