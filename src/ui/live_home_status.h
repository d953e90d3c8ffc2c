#pragma once

// The status block of a skin's home: run time, traffic samples, groups and
// selections, the core's mode and the selected node line, as one HomeStatus
// that QML binds to. Recomputed only when a value it read changes.

#include "common/reactive.h"
#include "models/node_line.h"
#include "ui/live_status.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class HolderContainer;

using NodeLineNode = std::shared_ptr<reactive::Value<std::optional<NodeLine>>>;

class LiveHomeStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page over the state holders")
    Q_PROPERTY(kestivo::HomeStatus status READ status NOTIFY statusChanged FINAL)
    // The same status in parts that change at their own pace, each told only
    // when it changed: the run time moves every second, the speeds with the
    // traffic, the headline (connected, direct, the label) hardly ever. A
    // binding on the whole status runs again each second, whatever it reads.
    Q_PROPERTY(bool connected READ connected NOTIFY headlineChanged FINAL)
    Q_PROPERTY(bool direct READ direct NOTIFY headlineChanged FINAL)
    Q_PROPERTY(QString label READ label NOTIFY headlineChanged FINAL)
    Q_PROPERTY(QString runTime READ runTime NOTIFY runTimeChanged FINAL)
    Q_PROPERTY(QString upSpeed READ upSpeed NOTIFY speedsChanged FINAL)
    Q_PROPERTY(QString downSpeed READ downSpeed NOTIFY speedsChanged FINAL)

public:
    /// nodeLine: the selected node line; null while no node lines exist.
    LiveHomeStatus(HolderContainer& holders, NodeLineNode nodeLine = nullptr, QObject* parent = nullptr);

    HomeStatus status() const { return m_node->get(); }
    bool connected() const { return m_told.connected; }
    bool direct() const { return m_told.direct; }
    QString label() const { return m_told.label; }
    QString runTime() const { return m_told.runTime; }
    QString upSpeed() const { return m_told.upSpeed; }
    QString downSpeed() const { return m_told.downSpeed; }

    /// While the home cannot be seen (another tab, the window in the tray),
    /// the status stays current but its changes are told only once it can
    /// again: each second's run time would otherwise draw a frame in which
    /// nothing shown changes.
    void setSeen(bool seen);

    /// The node name the home shows, watched like any computed value (the
    /// exit-country label reads it too).
    static std::shared_ptr<reactive::Value<QString>> currentNodeName(HolderContainer& holders);
    /// The core's mode out of the settings patch.
    static std::shared_ptr<reactive::Value<Mode>> coreMode(HolderContainer& holders);

Q_SIGNALS:
    void statusChanged();
    void headlineChanged();
    void runTimeChanged();
    void speedsChanged();

private:
    /// Tells what changed since the status last told.
    void tell();

    /// Moves on with each change of the interface language: the labels are
    /// texts of it.
    std::shared_ptr<reactive::Source<int>> m_language = reactive::Source<int>::make(0);
    std::shared_ptr<reactive::Value<HomeStatus>> m_node;
    reactive::Subscription m_watch;
    /// The status as last told; the parts read it.
    HomeStatus m_told;
    bool m_seen = true;
    bool m_changedUnseen = false;
};

} // namespace kestivo
