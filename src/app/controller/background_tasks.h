#pragma once

// The application's periodic work: every 1200 s (plus the run's own time) the
// update check starts, stale notices refresh, profiles update, and the geo
// data updates once a week while connected, backing off after failures. An
// error ends only the current run.

#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/required.h"

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class KeyValueStore;

class BackgroundTasks {
public:
    struct Services {
        // optional: the system clock and timers when null (tests run the test clock)
        Scheduler* scheduler = nullptr;
        /// Wall-clock time.
        // optional: the system's when empty (tests set the time)
        std::function<QDateTime()> now = {};
        /// The raw key-value store the geo timestamp lives in.
        // optional: the shared store when empty (tests give a private one)
        std::function<std::shared_ptr<KeyValueStore>()> store = {};
        Required<bool()> signedIn;
        /// The core runs (the lifecycle has a start time).
        Required<bool()> connected;
        Required<void()> checkForUpdates;
        Required<void()> refreshNoticesIfStale;
        Required<QCoro::Task<>()> autoUpdateProfiles;
        /// None on success, else the error text.
        Required<QCoro::Task<std::optional<QString>>()> updateGeoDatabases;
        // optional: the common log when empty (tests read the lines)
        std::function<void(const QString&)> log = {};
    };

    static constexpr std::chrono::seconds kPeriod { 1200 };
    static constexpr qint64 kGeoIntervalMs = 604'800'000;
    static inline const QString kGeoKey = QStringLiteral("geo_last_update_ms_v1");

    explicit BackgroundTasks(Services services);
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    /// Arms the cycle: the first run is one period from now.
    void start();
    /// One run of the cycle.
    QCoro::Task<> runOnce();
    QCoro::Task<> autoUpdateGeoIfDue();

    int geoFailures() const { return m_geoFailures; }

private:
    void arm();
    Scheduler& scheduler() const;
    qint64 nowMs() const;
    void log(const QString& text) const;

    Services m_services;
    std::shared_ptr<ScheduledCall> m_timer;
    int m_geoFailures = 0;
    std::optional<qint64> m_geoLastFailureMs;
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
