#pragma once

// Shows one item made from a component, as a Loader does, but creates it in
// the component's own creation context. Files that bind their components to
// where they are written (so that ids of the file resolve inside them) need
// that: this toolkit's Loader refuses such components. The item follows the
// host's size where the host's is set; otherwise the host takes the item's.

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ComponentHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent* sourceComponent READ sourceComponent WRITE setSourceComponent NOTIFY
                   sourceComponentChanged FINAL)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged FINAL)

public:
    explicit ComponentHost(QQuickItem* parent = nullptr);
    ~ComponentHost() override;

    QQmlComponent* sourceComponent() const { return m_component; }
    void setSourceComponent(QQmlComponent* component);
    bool active() const { return m_active; }
    void setActive(bool active);
    QQuickItem* item() const { return m_item; }

Q_SIGNALS:
    void sourceComponentChanged();
    void activeChanged();
    void itemChanged();
    /// A new item is in place.
    void loaded();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& next, const QRectF& before) override;

private:
    void rebuild();
    void clear();
    void fitItem();
    void followItem();

    QPointer<QQmlComponent> m_component;
    QPointer<QQuickItem> m_item;
    bool m_active = true;
};

} // namespace kestivo
