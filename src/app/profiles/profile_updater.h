#pragma once

// Refreshing subscription profiles. One refresh keeps the old body as a
// ".bak" copy while the new one is tried, leaves the running core alone when
// the content did not change, and puts the old body back when the core
// refuses the new one. Refreshes of one profile run one after another (they
// share the backup path); automatic refreshes visit every profile that asks
// for them at most every 6 hours, pausing longer after each failure.

#include "common/async/completer.h"
#include "common/async/single_flight.h"
#include "models/profile.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace kestivo {

class AppController;
class ProfileUpdatePort;

class ProfileUpdater {
public:
    static constexpr std::chrono::hours kAutoUpdatePeriod { 6 };
    static constexpr std::chrono::seconds kUpdateLimit { 300 };

    struct Failures {
        int count = 0;
        QDateTime last;
    };

    ProfileUpdater(AppController& controller, ProfileUpdatePort& download);

    /// Downloads the profile again and applies it when it is the current one
    /// and its content changed; waits for a refresh of the same profile that
    /// is already running. Fails with the download's or the apply's error.
    QCoro::Task<> updateProfile(Profile profile);
    /// Downloads the profile's body again when its file is missing and it has
    /// a source address (the record the download answers is not kept); the
    /// download's errors pass on.
    QCoro::Task<> checkAndUpdate(Profile profile);
    /// Stores the downloaded label, address, update time and figures over the
    /// stored record, keeping the user's choices; false (and the new body
    /// deleted) when the profile is gone.
    bool commitUpdatedProfile(const Profile& downloaded);
    /// One run at a time; a call during a run ends at once.
    QCoro::Task<> autoUpdateProfiles();

    /// The pause after n failed automatic refreshes: 20 minutes doubling, at
    /// most 360.
    static std::chrono::minutes failurePause(int failures);
    const QHash<QString, Failures>& autoUpdateFailures() const { return m_failures; }

private:
    QCoro::Task<> updateProfileNow(Profile profile);
    QCoro::Task<> autoUpdateProfilesInner();
    QString bodyPath(const QString& id) const;

    AppController& m_controller;
    ProfileUpdatePort& m_download;
    QHash<QString, Failures> m_failures;
    SingleFlight m_autoUpdateFlight;
    /// Per profile id, the end of the last refresh asked for.
    QHash<QString, std::shared_ptr<Completer<bool>>> m_lastRefresh;
};

} // namespace kestivo
