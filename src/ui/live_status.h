#pragma once

// The two live facts every skin's home shows, computed once from state
// values: the connect control's look (ConnectVisual) and the status block
// (HomeStatus). Pure functions; live_connect_binding.h and live_home_status.h
// keep them current for QML.

#include "common/ordered_map.h"
#include "enum/enums.h"
#include "models/group.h"
#include "models/traffic.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestivo {

/// The connect toggle's own flags, as the toggle logic keeps them.
struct ConnectToggleFlags {
    /// The switch position: set at once on a connect, cleared at once on a
    /// tap to stop; back to the real run state after each attempt.
    bool started = false;
    /// Initialisation not ready, or no current profile.
    bool notReady = true;
    /// The subscription is being re-checked with the panel before a connect.
    bool subscriptionCheck = false;
};

class ConnectVisual {
    Q_GADGET
    QML_VALUE_TYPE(connectVisual)
    Q_PROPERTY(bool on MEMBER on FINAL)
    Q_PROPERTY(bool pending MEMBER pending FINAL)
    Q_PROPERTY(bool busy MEMBER busy FINAL)
    /// Whether a tap reaches the toggle logic (the tap action is none otherwise).
    Q_PROPERTY(bool tappable MEMBER tappable FINAL)

public:
    bool on = false;
    bool pending = false;
    bool busy = false;
    bool tappable = false;
    bool operator==(const ConnectVisual&) const = default;
};

/// A running connection can always be stopped; a stopped one cannot be
/// started before the toggle is ready and no subscription check runs.
ConnectVisual connectVisual(const ConnectToggleFlags& flags, bool runTimePresent);

class HomeStatus {
    Q_GADGET
    QML_VALUE_TYPE(homeStatus)
    Q_PROPERTY(bool connected MEMBER connected FINAL)
    Q_PROPERTY(bool direct MEMBER direct FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(QString runTime MEMBER runTime FINAL)
    Q_PROPERTY(QString upSpeed MEMBER upSpeed FINAL)
    Q_PROPERTY(QString downSpeed MEMBER downSpeed FINAL)

public:
    bool connected = false;
    bool direct = false;
    QString label;
    QString runTime;
    QString upSpeed;
    QString downSpeed;
    bool operator==(const HomeStatus&) const = default;
};

struct HomeStatusInput {
    /// Milliseconds since the connection started; none while disconnected.
    std::optional<qint64> runTime;
    /// The newest traffic sample, none without one.
    std::optional<Traffic> newest;
    /// What currentNodeName gives.
    QString nodeName;
    /// The selected node line's name, none without one.
    std::optional<QString> nodeLine;
    Mode mode = Mode::rule;
};

HomeStatus homeStatus(const HomeStatusInput& input);
/// The headline alone (connected, direct, the label): what homeStatus gives
/// for them, with the run time and the speeds left empty. It reads only
/// whether a run time is present, so it need not run again each second.
HomeStatus homeHeadline(const HomeStatusInput& input);
/// homeStatus from its headline: the run time and the speeds added.
HomeStatus withRunTimeAndSpeeds(HomeStatus headline, const HomeStatusInput& input);

/// The node the home shows: the current node of the group the mode shows
/// (GLOBAL in global mode, else the first visible group other than GLOBAL,
/// else the first group); "" without groups.
QString currentNodeName(const QList<Group>& groups, const OrderedMap<QString, QString>& selected, Mode mode);

} // namespace kestivo
