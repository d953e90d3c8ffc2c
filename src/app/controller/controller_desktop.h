#pragma once

// The desktop parts the controller drives directly: the system-proxy
// manager and channel with its ownership marker, the helper service's client
// and installer, the window's close and visibility, the tray, the log sink,
// the save dialog and the network types. A null pointer or empty member is
// a part that is not there: the controller skips it.

#include "app/connectivity/connectivity_probe.h"
#include "desktop/windows_sys_proxy_marker.h"
#include "models/view_states.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class ConnectionGuardian;
class FileLogSink;
class HelperClient;
class HelperInstaller;
class ProxyManager;
class ProxyPlatform;

/// Where the connectivity self-test looks: two hosts that answer TLS on
/// the probe port, and an address that answers plain HTTP with status 204.
struct SelfTestTargets {
    QStringList probeHosts { QStringLiteral("connectivitycheck.gstatic.com"), QStringLiteral("captive.apple.com") };
    int probePort = 443;
    QString checkUrl = QStringLiteral("http://connectivitycheck.gstatic.com/generate_204");
    ConnectivityProbe::Options probe;
};

struct ControllerDesktop {
    ProxyManager* proxyManager = nullptr;
    ProxyPlatform* proxy = nullptr;
    WindowsSysProxyMarker marker;
    HelperClient* helper = nullptr;
    HelperInstaller* installer = nullptr;
    /// Armed at a connect, stood down when the session ends as it should.
    // optional: null leaves the core and the desktop proxy of a crashed client to its next start
    ConnectionGuardian* guardian = nullptr;

    /// Closing the main window ends the process.
    std::function<QCoro::Task<>()> closeWindow;
    /// Whether the window shows; none when it cannot tell.
    std::function<QCoro::Task<std::optional<bool>>()> isWindowVisible;
    std::function<void(const TrayState&)> updateTray;

    /// The log file sink; null: the process-wide one.
    FileLogSink* logSink = nullptr;
    /// The save dialog: writes the bytes where the user chose and answers
    /// the path; none when cancelled. Empty: the desktop's file picker.
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes)> saveFile;
    /// The kinds of the networks in use ("wifi", "ethernet", ...).
    std::function<QCoro::Task<QStringList>()> networkTypes;
    SelfTestTargets selfTest;
    /// Where the runner leaves its boot diagnostics; empty: none.
    QString bootTempDir;
};

} // namespace kestivo
