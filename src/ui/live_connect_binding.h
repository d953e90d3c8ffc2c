#pragma once

// The connect control of a skin's home: the toggle logic's flags and whether
// a run time is present, as one ConnectVisual that QML binds to. Made by the
// home page with its toggle logic; a tap goes to that logic only while the
// visual offers it.

#include "common/reactive.h"
#include "ui/connect_toggle.h"
#include "ui/live_status.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kestivo {

class HolderContainer;

class LiveConnectBinding : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page with its toggle logic")
    Q_PROPERTY(kestivo::ConnectVisual visual READ visual NOTIFY visualChanged FINAL)

public:
    LiveConnectBinding(HolderContainer& holders, std::unique_ptr<ConnectToggle> toggle, QObject* parent = nullptr);
    /// Over a run-time node of the caller's (tests, fixtures).
    LiveConnectBinding(std::shared_ptr<reactive::Value<std::optional<qint64>>> runTime,
                       std::unique_ptr<ConnectToggle> toggle, QObject* parent = nullptr);

    ConnectVisual visual() const { return m_visual; }
    /// The visual's tap action: nothing while it offers none.
    Q_INVOKABLE void tap();

Q_SIGNALS:
    void visualChanged();

private:
    void update();

    std::shared_ptr<reactive::Value<std::optional<qint64>>> m_runTime;
    std::unique_ptr<ConnectToggle> m_toggle;
    reactive::Subscription m_watch;
    ConnectVisual m_visual;
};

} // namespace kestivo
