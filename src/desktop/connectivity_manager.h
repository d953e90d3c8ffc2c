#pragma once

// Tells the shell when the machine's connectivity changed (a cable, Wi-Fi,
// an adapter coming or going), once per burst: 800 ms after the last event
// of the burst, with that event's list of connection kinds.

#include "common/record.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kestivo {

KESTIVO_ENUM(ConnectivityKind, wifi, ethernet, mobile, vpn, bluetooth, satellite, other, none)

/// The platform's change stream.
class ConnectivitySource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed(const QList<kestivo::ConnectivityKind>& kinds);
    void failed(const QString& error);
};

/// The connection kinds of the network interfaces that are up, read from a
/// sysfs class/net folder: wireless -> wifi; tun, wg, ppp (and any TUN
/// device) -> vpn; wwan -> mobile; bnep -> bluetooth; other -> ethernet.
/// Nothing up: [none].
QList<ConnectivityKind> connectivityKindsFromSysfs(const QString& classNet = QStringLiteral("/sys/class/net"));

/// Changes reported by Qt's network information, kinds from sysfs. Without a
/// network-information backend it reports nothing and says so in the log.
class SystemConnectivitySource : public ConnectivitySource {
    Q_OBJECT

public:
    explicit SystemConnectivitySource(QObject* parent = nullptr);
};

class ConnectivityManager : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QList<ConnectivityKind>&)>;
    static constexpr std::chrono::milliseconds kDebounce { 800 };

    /// Subscribes at once; disposal (destruction) drops a pending call.
    ConnectivityManager(ConnectivitySource& source, Handler handler, QObject* parent = nullptr);

private:
    Handler m_handler;
    QTimer m_timer;
    QList<ConnectivityKind> m_last;
};

} // namespace kestivo
