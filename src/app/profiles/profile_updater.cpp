/*
 * Downloads profiles again, merges the result into the stored records and has the core reload only
 * when the current profile's content changed. updateProfile queues refreshes of the same id and
 * hands the work to updateProfileNow, which keeps a backup body so that a version the core rejects
 * can be undone. commitUpdatedProfile is the step that tolerates a profile deleted in the
 * meantime. The automatic round calls updateProfile for each due profile in turn and spaces out
 * retries by the failure counts in m_failures.
 */
#include "app/profiles/profile_updater.h"

#include "app/controller/app_controller.h"
#include "app/profiles/profile_update_port.h"
#include "common/async/time_box.h"
#include "common/humanize_error.h"
#include "core/mihomo/core_error.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/holders/holder_container.h"
#include "state/holders/profiles.h"

#include <QFile>

#include <cstdio>

namespace kestivo {

namespace {

// Replaces target with a copy of source in one rename, so that a crash
// midway leaves either the old or the new file, never a cut one.
bool copyOver(const QString& source, const QString& target)
{
    const QString staged = target + QStringLiteral(".restore");
    // QFile::copy refuses to overwrite, so a staged file left by an earlier attempt would make
    // each later one fail.
    QFile::remove(staged);
    if (!QFile::copy(source, staged))
        return false;
    // std::rename is used because QFile::rename does not replace an existing file. The staged copy
    // sits in the target's folder, which keeps the rename within one file system.
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(staged);
        return false;
    }
    return true;
}

} // namespace

ProfileUpdater::ProfileUpdater(AppController& controller, ProfileUpdatePort& download)
    : m_controller(controller)
    , m_download(download)
{ }

std::chrono::minutes ProfileUpdater::failurePause(int failures)
{
    if (failures <= 0)
        return std::chrono::minutes(0);
    // The pause doubles from 20 minutes: 20, 40, 80, 160, 320, and from the sixth failure on 640
    // cut to 360. Capping the shift at 5 keeps a long run of failures from overflowing the
    // integer.
    const auto pause = std::chrono::minutes(20 << std::min(failures - 1, 5));
    return std::min(pause, std::chrono::minutes(360));
}

QString ProfileUpdater::bodyPath(const QString& id) const
{
    return m_controller.pipeline().profilePath(id);
}

QCoro::Task<> ProfileUpdater::updateProfile(Profile profile)
{
    // Copied because profile is moved from below, while the id is still needed for the clean-up.
    const QString id = profile.id;
    // Looking up the predecessor and registering this refresh happen without a suspension between
    // them. With three calls for one id, the second waits for the first and the third for the
    // second, so no two rewrite the same body and backup at once.
    auto previous = m_lastRefresh.value(id);
    auto mine = Completer<bool>::create();
    m_lastRefresh.insert(id, mine);
    if (previous) {
        try {
            co_await previous->future();
        } catch (...) {
            // The earlier refresh's failure is its caller's.
        }
    }
    std::exception_ptr failure;
    try {
        co_await updateProfileNow(std::move(profile));
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed on failure too, or the next refresh in the queue would wait forever. It signals
    // only that this one has ended.
    mine->complete(true);
    // A later call may have registered its own completer by now; removing that one would let a
    // further refresh start beside it.
    if (m_lastRefresh.value(id) == mine)
        m_lastRefresh.remove(id);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ProfileUpdater::checkAndUpdate(Profile profile)
{
    // Meant for a body that is missing: an existing file is left as it is, whatever its age, and a
    // profile without an address cannot be fetched.
    if (QFile::exists(bodyPath(profile.id)) || profile.url.isEmpty())
        co_return;
    m_controller.log(QStringLiteral("[setup] 配置文件缺失,重新下载订阅"));
    co_await m_download.update(profile);
}

QCoro::Task<> ProfileUpdater::updateProfileNow(Profile profile)
{
    // Must be taken before the download, which overwrites the body it is computed from.
    const auto oldFingerprint = co_await m_controller.profiles().profileFingerprint(profile.id);
    const QString body = bodyPath(profile.id);
    const QString backup = body + QStringLiteral(".bak");
    // A copy left by a run that never cleaned up is not this run's backup.
    QFile::remove(backup);
    if (QFile::exists(body))
        QFile::copy(body, backup); // without a backup the update goes on

    std::exception_ptr failure;
    try {
        const Profile downloaded = co_await m_download.update(profile);
        // False means the profile was deleted during the download; nothing is applied then, and
        // only the backup is cleaned up.
        if (commitUpdatedProfile(downloaded)) {
            const auto current = m_controller.currentProfile();
            // The user may have switched profiles during the download. The new body is stored all
            // the same and is used when that profile is next applied.
            if (current && current->id == profile.id) {
                const auto newFingerprint = co_await m_controller.profiles().profileFingerprint(profile.id);
                // Both fingerprints must exist to count as equal. A first download has no old one,
                // so it is applied.
                if (oldFingerprint && newFingerprint && *oldFingerprint == *newFingerprint) {
                    m_controller.log(QStringLiteral("[updateProfile] 订阅内容未变(fp=") + *newFingerprint
                                     + QStringLiteral("),跳过重启内核"));
                } else {
                    std::exception_ptr applyFailure;
                    try {
                        co_await m_controller.applyProfile(true);
                    } catch (...) {
                        applyFailure = std::current_exception();
                    }
                    if (applyFailure) {
                        // Only a rejection by the core speaks against the new body itself. A
                        // time-out or any other error says nothing about it, so the download stays
                        // and the error passes on.
                        if (!isProfileRejectedByCore(applyFailure) || !QFile::exists(backup))
                            std::rethrow_exception(applyFailure);
                        m_controller.log(QStringLiteral("[updateProfile] 新订阅被内核拒绝,换回更新前的版本: ")
                                         + errorText(applyFailure));
                        m_controller.reportIssue(
                            QStringLiteral("profile_update_rejected_restored"),
                            coreErrClassOfSetupError(applyFailure).value_or(QStringLiteral("unknown")));
                        // Only the body goes back; the record committed above keeps its new date.
                        // When the second apply succeeds, the refresh therefore counts as done,
                        // and the automatic round waits a full period before trying again.
                        if (!copyOver(backup, body))
                            std::rethrow_exception(applyFailure);
                        co_await m_controller.applyProfile(true);
                    }
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs on success and failure alike, after the last step that could still need the backup.
    QFile::remove(backup);
    if (failure)
        std::rethrow_exception(failure);
}

bool ProfileUpdater::commitUpdatedProfile(const Profile& downloaded)
{
    const auto stored = getProfile(m_controller.holders().get(profilesProvider).state(), downloaded.id);
    if (!stored) {
        m_controller.log(QStringLiteral("[updateProfile] 下载期间 profile 已被删除(登出/重新导入),丢弃本次结果"));
        try {
            QFile::remove(bodyPath(downloaded.id));
        } catch (...) {
            // An id that names no body file has nothing to delete.
        }
        return false;
    }
    // Starts from the record stored now, not from the downloaded one, so settings the user changed
    // during the download survive. Only the four fields that come from the download are taken
    // over.
    m_controller.setProfile(stored->copyWith([&](Profile& p) {
        p.label = downloaded.label;
        p.url = downloaded.url;
        p.lastUpdateDate = downloaded.lastUpdateDate;
        p.subscriptionInfo = downloaded.subscriptionInfo;
    }));
    return true;
}

QCoro::Task<> ProfileUpdater::autoUpdateProfiles()
{
    auto run = [this] { return autoUpdateProfilesInner(); };
    co_await m_autoUpdateFlight.run(run);
}

QCoro::Task<> ProfileUpdater::autoUpdateProfilesInner()
{
    // Iterates over its own copy of the list, since profiles can be added, deleted or rewritten
    // while an update is awaited.
    const QList<Profile> profiles = m_controller.holders().get(profilesProvider).state();
    for (const Profile& profile : profiles) {
        if (!profile.autoUpdate)
            continue;
        // Read for each profile, because the updates before it in the round may have taken
        // minutes.
        const QDateTime now = m_controller.now();
        // A time later than now was taken before the clock was set back; a
        // wait measured from it could last for as long as the clock was off.
        if (const auto failures = m_failures.constFind(profile.id); failures != m_failures.constEnd()) {
            // After two failures the pause is 40 minutes: a round 30 minutes after the last one
            // skips the profile, one at 40 minutes tries it.
            const auto pause = failurePause(failures->count);
            const qint64 since = failures->last.msecsTo(now);
            if (since >= 0 && since < std::chrono::milliseconds(pause).count())
                continue;
        }
        if (profile.lastUpdateDate) {
            const QDateTime last = profile.lastUpdateDate->toQDateTime();
            if (last <= now
                && now < last.addSecs(std::chrono::duration_cast<std::chrono::seconds>(kAutoUpdatePeriod).count()))
                continue;
        }
        if (profile.url.isEmpty())
            continue;
        std::exception_ptr failure;
        try {
            // The limit keeps one hanging download from holding up the profiles after it; running
            // into it counts as a failure like any other.
            co_await withTimeout(updateProfile(profile), kUpdateLimit);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            m_failures.remove(profile.id);
            continue;
        }
        // An id without an entry yields a count of 0, so a first failure is stored as 1 and pauses
        // for 20 minutes. The time is read again because the failed attempt itself may have been
        // long.
        const int count = m_failures.value(profile.id).count + 1;
        m_failures.insert(profile.id, Failures { count, m_controller.now() });
        m_controller.log(
            QStringLiteral("[订阅自动更新] 失败 %1 次,%2 分钟后再试: ").arg(count).arg(failurePause(count).count())
            + errorText(failure));
    }
}

} // namespace kestivo
