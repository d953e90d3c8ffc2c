#include "ui/component_host.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQmlInfo>

#include <functional>

namespace kestivo {

namespace {

/// Places the new item in the host before its bindings first run, as a
/// Loader does: what they read through the item tree (inherited scopes, the
/// parent's size) is there from the start.
class HostIncubator : public QQmlIncubator {
public:
    explicit HostIncubator(std::function<void(QQuickItem*)> place)
        : QQmlIncubator(QQmlIncubator::Synchronous)
        , m_place(std::move(place))
    { }

protected:
    void setInitialState(QObject* object) override
    {
        if (auto* item = qobject_cast<QQuickItem*>(object))
            m_place(item);
    }

private:
    std::function<void(QQuickItem*)> m_place;
};

} // namespace

ComponentHost::ComponentHost(QQuickItem* parent)
    : QQuickItem(parent)
{ }

ComponentHost::~ComponentHost()
{
    clear();
}

void ComponentHost::setSourceComponent(QQmlComponent* component)
{
    if (m_component == component)
        return;
    m_component = component;
    Q_EMIT sourceComponentChanged();
    rebuild();
}

void ComponentHost::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    rebuild();
}

void ComponentHost::componentComplete()
{
    QQuickItem::componentComplete();
    rebuild();
}

void ComponentHost::clear()
{
    if (!m_item)
        return;
    QQuickItem* old = m_item;
    m_item = nullptr;
    disconnect(old, nullptr, this, nullptr);
    old->setParentItem(nullptr);
    old->setVisible(false);
    // Later: the item may be the sender of the change that cleared it.
    old->deleteLater();
}

void ComponentHost::rebuild()
{
    if (!isComponentComplete())
        return;
    const bool hadItem = m_item != nullptr;
    clear();
    if (!m_active || !m_component) {
        if (hadItem)
            Q_EMIT itemChanged();
        return;
    }
    QQmlContext* context = m_component->creationContext();
    if (!context)
        context = qmlContext(this);
    HostIncubator incubator([this](QQuickItem* made) {
        made->setParent(this);
        made->setParentItem(this);
        if (widthValid())
            made->setWidth(width());
        if (heightValid())
            made->setHeight(height());
    });
    m_component->create(incubator, context);
    incubator.forceCompletion();
    QObject* made = incubator.object();
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        QString why = QStringLiteral("the component does not make an item");
        if (incubator.isError()) {
            why.clear();
            for (const QQmlError& error : incubator.errors())
                why += error.toString() + QLatin1Char('\n');
        }
        qmlWarning(this) << why.trimmed();
        if (hadItem)
            Q_EMIT itemChanged();
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    m_item = item;
    connect(item, &QQuickItem::widthChanged, this, &ComponentHost::followItem);
    connect(item, &QQuickItem::heightChanged, this, &ComponentHost::followItem);
    connect(item, &QQuickItem::implicitWidthChanged, this, &ComponentHost::followItem);
    connect(item, &QQuickItem::implicitHeightChanged, this, &ComponentHost::followItem);
    fitItem();
    followItem();
    Q_EMIT itemChanged();
    Q_EMIT loaded();
}

void ComponentHost::fitItem()
{
    if (!m_item)
        return;
    if (widthValid())
        m_item->setWidth(width());
    if (heightValid())
        m_item->setHeight(height());
}

void ComponentHost::followItem()
{
    // Where the host's size is set, the item takes it and the host reports
    // the item's implicit size (a layout or a parent sizing by it still
    // follows the item); elsewhere the host takes the item's size.
    if (m_item)
        setImplicitSize(widthValid() ? m_item->implicitWidth() : m_item->width(),
                        heightValid() ? m_item->implicitHeight() : m_item->height());
}

void ComponentHost::geometryChange(const QRectF& next, const QRectF& before)
{
    QQuickItem::geometryChange(next, before);
    if (next.size() != before.size()) {
        fitItem();
        followItem();
    }
}

} // namespace kestivo
