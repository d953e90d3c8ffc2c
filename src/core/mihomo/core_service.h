#pragma once

// One core instance for one configuration setup. Every launch gets a new
// controller secret, port, local socket, controller and launcher, and writes
// the running configuration file whole; a core that crashes is relaunched up
// to three times (500, 1000, 1500 ms), the count starting afresh after 60 s
// of healthy running. Never throws: a failed start answers false with
// lastStartError.

#include "common/async/completer.h"
#include "common/json.h"
#include "common/packed_json.h"
#include "core/mihomo/core_launcher.h"
#include "core/mihomo/mihomo_controller.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class CoreService : public QObject, public std::enable_shared_from_this<CoreService> {
    Q_OBJECT
public:
    using LauncherFactory = std::function<std::shared_ptr<CoreLauncher>(std::shared_ptr<MihomoController>)>;
    /// Writes the launch's configuration document as JSON text; throws on
    /// failure. Replaceable so that a failing file system can be shown.
    using ConfigWriter = std::function<void(const QString& path, const Json& document)>;

    struct Options {
        /// Give the controller the launch's private local socket too.
        bool localSocket = false;
        std::chrono::milliseconds relaunchUnit { 500 };
        std::chrono::milliseconds healthyReset { 60000 };
        ConfigWriter writer;
    };

    static constexpr int kMaxRelaunches = 3;

    CoreService(LauncherFactory factory, int fallbackPort, Options options);
    CoreService(LauncherFactory factory, int fallbackPort)
        : CoreService(std::move(factory), fallbackPort, Options {})
    { }
    ~CoreService() override;

    /// The document is shared, never changed, and let go once the launch
    /// wrote it: relaunches write it again from a packed copy, with the
    /// patched keys laid over it.
    QCoro::Task<bool> start(std::shared_ptr<const Json> config, QString configPath, bool tun, bool viaHelper);
    /// Ends the service for good; waits for a launch in flight.
    QCoro::Task<> stop();

    MihomoState state() const;
    CoreDiagnosticTags diagnosticTags() const;
    std::optional<QString> launcherError() const;
    const std::optional<QString>& lastStartError() const { return m_lastStartError; }
    /// Merges the keys into the configuration that relaunches write.
    void patchBase(const Json& keys);
    /// The document the running configuration was started with, packed
    /// (empty before a start); the patched keys are not in it.
    const PackedJson& packedBase() const { return m_baseConfig; }
    /// The tun block of the document the last launch wrote (null when it
    /// wrote none).
    const Json& launchedTun() const { return m_launchedTun; }
    /// The TUN switch that relaunches write.
    void setTun(bool tun) { m_tun = tun; }
    QCoro::Task<bool> changeProxy(QString group, QString proxy);

    const std::shared_ptr<MihomoController>& controller() const { return m_controller; }
    const QString& host() const { return m_host; }
    quint16 port() const { return m_port; }
    const QString& secret() const { return m_secret; }
    const std::optional<QString>& pipeName() const { return m_pipeName; }
    const std::shared_ptr<CoreLauncher>& launcher() const { return m_launcher; }
    bool isRecovering() const { return m_recovering; }
    bool isLaunching() const { return static_cast<bool>(m_launching); }
    bool isStopped() const { return m_stopped; }
    int restartCount() const { return m_restartCount; }

    /// Picks a free loopback port; the fallback when none can be had.
    static quint16 pickLoopbackPort(quint16 fallback);

Q_SIGNALS:
    void stateChanged(kestivo::MihomoState state);

private:
    QCoro::Task<bool> launch();
    QCoro::Task<bool> launchSafely();
    QCoro::Task<bool> launchInner();
    void writeConfig(const Json& document);
    void watchCrash();
    void armHealthyReset();
    QCoro::Task<> recover();

    LauncherFactory m_factory;
    int m_fallbackPort;
    Options m_options;
    const QString m_host = QStringLiteral("127.0.0.1");
    QString m_secret;
    std::shared_ptr<MihomoController> m_controller;
    std::shared_ptr<CoreLauncher> m_launcher;
    std::optional<QString> m_lastStartError;
    quint16 m_port = 0;
    /// The document of the start while its first launch runs; the packed
    /// copy serves the relaunches.
    std::shared_ptr<const Json> m_startingConfig;
    PackedJson m_baseConfig;
    /// Top-level keys laid over the base document, in the order they came.
    Json m_basePatch = Json::object();
    Json m_launchedTun;
    QString m_configPath;
    bool m_tun = false;
    bool m_viaHelper = false;
    bool m_stopped = false;
    int m_restartCount = 0;
    QMetaObject::Connection m_crashSub;
    QMetaObject::Connection m_launcherStateSub;
    std::shared_ptr<Completer<bool>> m_launching;
    bool m_recovering = false;
    QTimer m_healthyTimer;
    std::optional<QString> m_pipeName;
};

} // namespace kestivo
