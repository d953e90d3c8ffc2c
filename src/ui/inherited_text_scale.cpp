#include "ui/inherited_text_scale.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>

namespace kestivo {

namespace {

/// Raised when the process-wide factor changes or a cap appears, goes or
/// moves: the tree's structure of factors may differ, so every attached
/// object resolves again. Both happen once per page, not per frame.
class InheritedTextScaleNotifier : public QObject {
    Q_OBJECT
public:
    static InheritedTextScaleNotifier& instance()
    {
        static InheritedTextScaleNotifier notifier;
        return notifier;
    }
    double scale = 1;

Q_SIGNALS:
    void restructured();
};

} // namespace

InheritedTextScaleAttached::InheritedTextScaleAttached(QObject* owner)
    : QObject(owner)
{
    connect(&InheritedTextScaleNotifier::instance(), &InheritedTextScaleNotifier::restructured, this,
            &InheritedTextScaleAttached::resolve);
    resolve();
}

void InheritedTextScaleAttached::setCap(double cap)
{
    if (cap == m_cap)
        return;
    m_cap = cap;
    Q_EMIT capChanged();
    // Texts beneath that were created before this cap follow a farther
    // ancestor (or none); they look again.
    Q_EMIT InheritedTextScaleNotifier::instance().restructured();
}

void InheritedTextScaleAttached::resolve()
{
    for (const auto& c : m_watched)
        disconnect(c);
    m_watched.clear();
    m_above = nullptr;

    auto* item = qobject_cast<QQuickItem*>(parent());
    if (item) {
        m_watched.push_back(connect(item, &QQuickItem::parentChanged, this, &InheritedTextScaleAttached::resolve));
        for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
            if (auto* above = InheritedTextScale::of(at)) {
                m_above = above;
                m_watched.push_back(connect(above, &InheritedTextScaleAttached::factorChanged, this,
                                            &InheritedTextScaleAttached::resolve));
                break;
            }
            m_watched.push_back(connect(at, &QQuickItem::parentChanged, this, &InheritedTextScaleAttached::resolve));
        }
    }

    double next = m_above ? m_above->factor() : InheritedTextScale::scale();
    if (m_cap > 0)
        next = std::min(next, m_cap);
    if (next != m_factor) {
        m_factor = next;
        Q_EMIT factorChanged();
    }
}

InheritedTextScaleAttached* InheritedTextScale::qmlAttachedProperties(QObject* owner)
{
    return new InheritedTextScaleAttached(owner);
}

double InheritedTextScale::scale()
{
    return InheritedTextScaleNotifier::instance().scale;
}

void InheritedTextScale::setScale(double scale)
{
    auto& notifier = InheritedTextScaleNotifier::instance();
    if (scale == notifier.scale)
        return;
    notifier.scale = scale;
    Q_EMIT notifier.restructured();
}

InheritedTextScaleAttached* InheritedTextScale::of(const QQuickItem* item)
{
    return qobject_cast<InheritedTextScaleAttached*>(qmlAttachedPropertiesObject<InheritedTextScale>(item, false));
}

} // namespace kestivo

#include "inherited_text_scale.moc"
