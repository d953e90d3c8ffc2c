#pragma once

// What the account home hands a skin's home body: the home modules (as
// components the skin places), the live connect control and status block,
// and the exit-country line. The skin's body derives from HomeBodyBase and
// reads its slots.

#include "ui/exit_country_model.h"
#include "ui/held_pointer.h"
#include "ui/live_connect_binding.h"
#include "ui/live_home_status.h"

#include <QObject>
#include <QPointer>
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
    /// The first-connect bubble, placed above the connect control.
    Q_PROPERTY(QQmlComponent* connectHint MEMBER m_connectHint NOTIFY changed FINAL)
    /// The account home's own connect block (connect button in the first-
    /// connect hint, status line, speed bar), built with `diameter` set.
    Q_PROPERTY(QQmlComponent* classicConnect MEMBER m_classicConnect NOTIFY changed FINAL)
    // The live models belong to the page that made them; the slots forget
    // one that goes and say so, so the body falls back to its defaults
    // instead of reading a deleted object.
    Q_PROPERTY(kestivo::LiveConnectBinding* connect READ connectBinding WRITE setConnectBinding NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LiveHomeStatus* status READ status WRITE setStatus NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ExitCountryModel* exitCountry READ exitCountry WRITE setExitCountry NOTIFY changed FINAL)
    /// Whether the home can be seen (its tab shown, nothing over it, the
    /// window neither hidden nor minimised): what pulses rests while not, and
    /// the status keeps its changes back.
    Q_PROPERTY(bool seen READ seen WRITE setSeen NOTIFY seenChanged FINAL)

public:
    using QObject::QObject;

    QQmlListProperty<QQmlComponent> banners() { return { this, &m_banners }; }
    LiveConnectBinding* connectBinding() const { return m_connect; }
    void setConnectBinding(LiveConnectBinding* model) { setHeld(m_connect, model, this, &HomeSlots::changed); }
    LiveHomeStatus* status() const { return m_status; }
    void setStatus(LiveHomeStatus* model)
    {
        setHeld(m_status, model, this, &HomeSlots::changed);
        if (m_status)
            m_status->setSeen(m_seen);
    }
    ExitCountryModel* exitCountry() const { return m_exitCountry; }
    void setExitCountry(ExitCountryModel* model) { setHeld(m_exitCountry, model, this, &HomeSlots::changed); }
    bool seen() const { return m_seen; }
    void setSeen(bool seen)
    {
        if (m_seen == seen)
            return;
        m_seen = seen;
        if (m_status)
            m_status->setSeen(seen);
        Q_EMIT seenChanged();
    }

Q_SIGNALS:
    void changed();
    void seenChanged();

private:
    bool m_desktop = false;
    bool m_seen = true;
    QList<QQmlComponent*> m_banners;
    QQmlComponent* m_usage = nullptr;
    QQmlComponent* m_nodeSelector = nullptr;
    QQmlComponent* m_outboundMode = nullptr;
    QQmlComponent* m_connectHint = nullptr;
    QQmlComponent* m_classicConnect = nullptr;
    QPointer<LiveConnectBinding> m_connect;
    QPointer<LiveHomeStatus> m_status;
    QPointer<ExitCountryModel> m_exitCountry;
};

/// A skin's home body.
class HomeBodyBase : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestivo::HomeSlots* pageSlots READ pageSlots WRITE setPageSlots NOTIFY pageSlotsChanged FINAL)

public:
    using QQuickItem::QQuickItem;

    HomeSlots* pageSlots() const { return m_pageSlots; }
    void setPageSlots(HomeSlots* slots) { setHeld(m_pageSlots, slots, this, &HomeBodyBase::pageSlotsChanged); }

Q_SIGNALS:
    void pageSlotsChanged();

private:
    QPointer<HomeSlots> m_pageSlots;
};

} // namespace kestivo
