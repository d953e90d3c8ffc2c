#pragma once

// The launcher that has the privileged helper service start the core (TUN
// needs its rights): it asks the helper, waits until the controller answers,
// checks that the mixed port could be bound and, since the client holds no
// handle of that process, probes the core every 3 s while it runs.

#include "core/mihomo/core_launcher.h"
#include "core/mihomo/mihomo_controller.h"

#include <QTimer>

#include <chrono>
#include <memory>

namespace kestivo {

class HelperClient;

class DesktopHelperLauncher final : public CoreLauncher, public std::enable_shared_from_this<DesktopHelperLauncher> {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds readyDeadline { 10000 };
        std::chrono::milliseconds probePause { 250 };
        std::chrono::milliseconds mixedCheckDelay { 250 };
        std::chrono::milliseconds healthInterval { 3000 };
    };
    static constexpr int kMissedProbeLimit = 3;

    DesktopHelperLauncher(std::shared_ptr<MihomoController> controller, QString homeDir, HelperClient* helper,
                          Timing timing);
    DesktopHelperLauncher(std::shared_ptr<MihomoController> controller, QString homeDir, HelperClient* helper)
        : DesktopHelperLauncher(std::move(controller), std::move(homeDir), helper, Timing {})
    { }

    MihomoState state() const override { return m_state; }
    std::optional<QString> lastError() const override { return m_lastError; }
    CoreDiagnosticTags diagnosticTags() const override;
    QCoro::Task<bool> start(QString configPath) override;
    QCoro::Task<> stop() override;
    QString kindName() const override { return QStringLiteral("DesktopHelperLauncher"); }

    int missedProbes() const { return m_missedProbes; }

private:
    void setState(MihomoState state);
    QCoro::Task<bool> fail();
    QCoro::Task<std::optional<QString>> mixedPortBindError();
    void startHealthWatch();
    QCoro::Task<> healthPass();

    std::shared_ptr<MihomoController> m_controller;
    QString m_homeDir;
    HelperClient* m_helper;
    Timing m_timing;
    MihomoState m_state = MihomoState::idle;
    std::optional<QString> m_lastError;
    int m_probeAttempts = 0;
    QTimer m_healthTimer;
    int m_missedProbes = 0;
    bool m_probeInFlight = false;
    bool m_closed = false;
};

} // namespace kestivo
