/*
 * Two paths meet in the shared ListMemory. The target's movement signals lead to noteUserScroll,
 * which records where the list stands; changed data leads, through a zero timer, to
 * followIfLeftAtEnd, which reads that record and animates contentY to the end. Both take the end
 * from maxExtent. Until a tag is set, the records go under CacheTag::rules.
 */
#include "widgets/scroll_to_end_box.h"

#include "common/enum_traits.h"

#include <QQuickWindow>
#include <QTimer>

namespace kestivo {

ScrollToEndBox::ScrollToEndBox(QObject* parent)
    : ScrollToEndBox(ListMemory::global(), parent)
{ }

ScrollToEndBox::ScrollToEndBox(ListMemory memory, QObject* parent)
    : QObject(parent)
    , m_memory(memory)
{
    m_animation.setPropertyName("contentY");
    m_animation.setDuration(200);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
}

void ScrollToEndBox::setTarget(QQuickItem* target)
{
    if (target == m_target)
        return;
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_target = target;
    m_animation.setTargetObject(target);
    if (target) {
        // A user scroll starts, turns (a flick after a drag) or comes to rest.
        for (const char* signal : { SIGNAL(movementStarted()), SIGNAL(movementEnded()), SIGNAL(flickStarted()) }) {
            // SIGNAL puts a code digit before the signature, which signal + 1 skips. The lookup
            // leaves out signals the item does not have.
            if (target->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signal + 1)) >= 0)
                m_connections.append(connect(target, signal, this, SLOT(noteUserScroll())));
        }
    }
    Q_EMIT targetChanged();
}

void ScrollToEndBox::setTag(const QString& tag)
{
    if (tag == m_tagName)
        return;
    m_tagName = tag;
    // An unknown name falls back to rules and so shares that tag's record.
    m_tag = enumFromName<CacheTag>(tag).value_or(CacheTag::rules);
    Q_EMIT tagChanged();
}

void ScrollToEndBox::setDataSource(const QVariantList& data)
{
    if (data == m_data)
        return;
    m_data = data;
    Q_EMIT dataSourceChanged();
    // After the list has laid out the new items.
    QTimer::singleShot(0, this, &ScrollToEndBox::followIfLeftAtEnd);
}

void ScrollToEndBox::noteUserScroll()
{
    // An offset halfway through the box's own animation would be recorded as the user leaving the
    // end.
    if (!m_target || m_animation.state() == QAbstractAnimation::Running)
        return;
    m_memory.userScrolled(m_tag, m_target->property("contentY").toDouble(), maxExtent());
}

void ScrollToEndBox::followIfLeftAtEnd()
{
    if (!m_target || !m_memory.followsEnd(m_tag))
        return;
    // The list lays out its new items first, so the end is where it will be.
    m_target->ensurePolished();
    // A run still going is replaced by one from the offset it has reached.
    m_animation.stop();
    m_animation.setStartValue(m_target->property("contentY"));
    m_animation.setEndValue(maxExtent());
    m_animation.start();
}

double ScrollToEndBox::maxExtent() const
{
    const double originY = m_target->property("originY").toDouble();
    const double content = m_target->property("contentHeight").toDouble();
    const double bottom = m_target->property("bottomMargin").toDouble();
    // Content of 500 with a margin of 20 in a height of 400 ends at 120 from an origin of 0.
    // Content of 300 would give -80, so the origin is the end.
    return std::max(originY, originY + content + bottom - m_target->height());
}

} // namespace kestivo
