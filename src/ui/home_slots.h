#pragma once

// What the account home hands a skin's home body: the home modules (as
// components the skin places), the live connect control and status block,
// and the exit-country line. The skin's body derives from HomeBodyBase and
// reads its slots.

#include "ui/exit_country_model.h"
#include "ui/live_connect_binding.h"
#include "ui/live_home_status.h"

#include <QObject>
#include <QQmlComponent>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class HomeSlots : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The desktop variant (top actions above the banners, narrower body).
    Q_PROPERTY(bool desktop MEMBER m_desktop NOTIFY changed FINAL)
    /// The top views, in order.
    Q_PROPERTY(QQmlListProperty<QQmlComponent> banners READ banners NOTIFY changed FINAL)
    Q_PROPERTY(QQmlComponent* usage MEMBER m_usage NOTIFY changed FINAL)
    Q_PROPERTY(QQmlComponent* nodeSelector MEMBER m_nodeSelector NOTIFY changed FINAL)
    Q_PROPERTY(QQmlComponent* outboundMode MEMBER m_outboundMode NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LiveConnectBinding* connect MEMBER m_connect NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LiveHomeStatus* status MEMBER m_status NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ExitCountryModel* exitCountry MEMBER m_exitCountry NOTIFY changed FINAL)

public:
    using QObject::QObject;

    QQmlListProperty<QQmlComponent> banners() { return { this, &m_banners }; }

Q_SIGNALS:
    void changed();

private:
    bool m_desktop = false;
    QList<QQmlComponent*> m_banners;
    QQmlComponent* m_usage = nullptr;
    QQmlComponent* m_nodeSelector = nullptr;
    QQmlComponent* m_outboundMode = nullptr;
    LiveConnectBinding* m_connect = nullptr;
    LiveHomeStatus* m_status = nullptr;
    ExitCountryModel* m_exitCountry = nullptr;
};

/// A skin's home body.
class HomeBodyBase : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestivo::HomeSlots* pageSlots MEMBER m_pageSlots NOTIFY pageSlotsChanged FINAL)

public:
    using QQuickItem::QQuickItem;

Q_SIGNALS:
    void pageSlotsChanged();

private:
    HomeSlots* m_pageSlots = nullptr;
};

} // namespace kestivo
