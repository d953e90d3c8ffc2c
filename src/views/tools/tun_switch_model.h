#pragma once

// The TUN mode switch of the network settings, as one row that other places
// can show too (the home's TUN pop-up). Switching it on first forgets an
// earlier refusal of the helper service's authorisation, so that the next
// set-up asks again; the controller brings the change to the core.

#include "common/reactive.h"
#include "desktop/platform_facilities.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace kestivo {

class HolderContainer;

class TunSwitchModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page that shows the switch")
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed FINAL)
    Q_PROPERTY(bool checked READ checked NOTIFY changed FINAL)
    /// TUN is switched on, but the running core had to fall back to the
    /// system proxy without it.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed FINAL)

public:
    TunSwitchModel(HolderContainer& holders, std::function<void()> resetTunAdminDenied, QObject* parent = nullptr);
    ~TunSwitchModel() override;

    QString title() const;
    QString subtitle() const;
    bool checked() const;
    bool unavailable() const;

    Q_INVOKABLE void toggle(bool on);

    /// The switch's state, texts and action, for the rows that draw it
    /// themselves (the network settings list).
    static bool checked(HolderContainer& holders);
    static bool unavailable(HolderContainer& holders);
    /// While TUN is up or off, the home platform's note that TUN needs an
    /// elevated client, where that holds; nothing here, where the helper
    /// service does it (installed once, on the first switch-on).
    static QString subtitle(HolderContainer& holders, PlatformFacilities platform = PlatformFacilities::current());
    static void setTunEnabled(HolderContainer& holders, const std::function<void()>& resetTunAdminDenied, bool on);

Q_SIGNALS:
    void changed();

private:
    HolderContainer& m_holders;
    std::function<void()> m_resetTunAdminDenied;
    std::vector<reactive::Subscription> m_watches;
};

} // namespace kestivo
