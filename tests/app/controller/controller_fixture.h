#pragma once

// A whole controller over real parts in a private desktop: a home directory
// with the profile store (encrypted at rest), preferences, the state
// holders, a private copy of the ZuviCore stand-in driven by a core facade
// of its own, a lifecycle, daily statistics and a crash reporter that posts
// to a loopback ingest. Toasts are recorded in place of the shell's.

#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/controller/traffic_stats.h"
#include "common/log/crash_reporter.h"
#include "common/log/file_log_sink.h"
#include "common/security/secure_storage.h"
#include "core/facade/mihomo_core.h"
#include "core/helper/helper_client.h"
#include "desktop/desktop_env_fixture.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/quiet_network.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/holder_container.h"
#include "state/preferences.h"

#include <QHash>
#include <QHttpServer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <sys/types.h>
#include <vector>

namespace kestivo::test {

class MemorySecrets : public SecureStorage {
public:
    QCoro::Task<SecureStoreRead> read(QString key) override;
    QCoro::Task<SecureStoreAnswer> write(QString key, QString value) override;
    QCoro::Task<SecureStoreAnswer> remove(QString key) override;
    QHash<QString, QString> values;
};

/// A loopback crash-report ingest: every event's message, exception text
/// and tags as received.
class ReportIngest {
public:
    ReportIngest();
    QString dsn() const;
    struct Event {
        QString message;
        Json raw;
    };
    std::vector<Event> events;
    /// Events whose message begins with the issue type.
    qsizetype count(const QString& type) const;
    const Event* find(const QString& type) const;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
};

/// Process ids whose executable is the given file.
QList<pid_t> processesOf(const QString& executable);

struct Toast {
    QString text;
    ToastKind kind;
};

class ControllerFixture : public ::testing::Test {
protected:
    ControllerFixture();
    ~ControllerFixture() override;

    /// Makes the controller; the members it is built from may be set before.
    void makeController();
    /// Builds the pipeline again over changed neighbours (call before
    /// makeController).
    void remakePipeline();
    /// Stores the profile's body encrypted and makes it the current profile.
    void storeProfile(const QString& id, const QByteArray& yaml);
    /// A profile the stand-in runs: two nodes, a selector and DIRECT for all.
    static QByteArray profileYaml(bool realNodes = true);
    /// The configuration's core patch listens on a free loopback port.
    void useFreeMixedPort();
    int mixedPort() const;
    std::optional<qint64> runTime() const;
    QStringList toastTexts() const;

    ScopedDesktopEnv env;
    QString home;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    std::shared_ptr<KeyValueStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HolderContainer> holders;
    HelperClient helper;
    std::unique_ptr<MihomoCore> core;
    PipelineServices pipelineServices { .network = quietNetwork() };
    std::unique_ptr<ClashSetupPipeline> pipeline;
    /// Over the fixture's core and the controller's own toasts, issue report
    /// and log, as the program's process-wide instance is.
    VpnLifecycleService::Services lifecycleServices {
        .startListener = [this] { return core->startListener(); },
        .stopListener = [this] { return core->stopListener(); },
        .showError = [this](const QString& text) { controller->showNotifier(text, ToastKind::error); },
        .reportIssue = [this](const QString& type, const QString& detail) { controller->reportIssue(type, detail); },
        .log = [this](const QString& text) { controller->log(text); },
    };
    std::unique_ptr<VpnLifecycleService> lifecycle;
    std::unique_ptr<TrafficStats> stats;
    std::unique_ptr<FileLogSink> sink;
    ReportIngest ingest;
    std::unique_ptr<CrashReporter> reporter;
    /// The shell's stand-ins: toasts are recorded, a taken mixed port comes
    /// as an error toast, dialogs are dismissed, the disclaimer is agreed,
    /// the subscription allows connecting and none is known to import.
    ControllerServices services = shellStandIns();
    ControllerDesktop desktop;
    std::chrono::milliseconds watchdog { 60000 };
    /// Empty: the controller's own.
    std::shared_ptr<ProfileUpdatePort> profileUpdate;
    std::function<QDateTime()> now;
    std::vector<Toast> toasts;
    std::unique_ptr<AppController> controller;

    QString corePath() const { return home + QStringLiteral("/bin/ZuviCore"); }
    ControllerServices shellStandIns();
    void setBehaviours(const Json& behaviours) const;
};

} // namespace kestivo::test
