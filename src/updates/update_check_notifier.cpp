/*
 * Drives an update check through UpdateService and publishes its progress as successive states.
 * checkForUpdates publishes the checking flag, then the current version, then one ending: the
 * result, a known problem through publishProblem, or an unexpected exception. Each state is a copy
 * of m_state with changes, and copying clears the former failure, so an old error disappears when
 * a new check begins.
 */
#include "updates/update_check_notifier.h"

#include "common/humanize_error.h"
#include "common/log/file_logger.h"
#include "common/log/log_error.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger log(QStringLiteral("update_check_provider"));
    return log;
}

} // namespace

// A null service is replaced by a default one, so that service() can dereference m_service without
// a test.
UpdateCheckNotifier::UpdateCheckNotifier(std::shared_ptr<const UpdateService> service)
    : m_service(service ? std::move(service) : std::make_shared<const UpdateService>())
{ }

void UpdateCheckNotifier::publish(UpdateCheckState next)
{
    // Stored before the listener is called, so state() already gives the new record inside it.
    m_state = std::move(next);
    if (m_listener)
        m_listener(m_state);
}

QCoro::Task<> UpdateCheckNotifier::checkForUpdates()
{
    // This copy keeps the service alive across the wait below even if the notifier is destroyed
    // meanwhile.
    const std::shared_ptr<const UpdateService> service = m_service;
    publish(m_state.copyWith([](UpdateCheckState::Change& c) { c.isChecking = true; }));
    std::exception_ptr failure;
    try {
        const QString current = service->getCurrentVersion();
        logger().info(QStringLiteral("当前版本: ") + current);
        publish(m_state.copyWith([&](UpdateCheckState::Change& c) { c.currentVersion = current; }));
        const UpdateCheckOutcome outcome = co_await carryFlow(m_owner, service->checkForUpdatesWithFallback());
        if (outcome.problem) {
            publishProblem(*outcome.problem);
            co_return;
        }
        const UpdateCheckResult& result = *outcome.found;
        publish(m_state.copyWith([&](UpdateCheckState::Change& c) {
            c.isChecking = false;
            c.hasUpdate = result.hasUpdate;
            c.latestVersion = result.latestVersion;
            c.updateUrl = result.updateUrl;
            // The explicit inner optional sets the outer one, so the hash of an earlier check is
            // overwritten whatever this result holds.
            c.expectedSha256 = std::optional<QString>(result.sha256);
            c.releaseNotes = result.releaseNotes;
            c.forceUpdate = result.forceUpdate;
        }));
        logger().info(result.hasUpdate ? QStringLiteral("发现新版本: ") + result.latestVersion
                                       : QStringLiteral("已是最新版本"));
        co_return;
    } catch (const OwnerGone&) {
        // With the owner gone m_state must not be touched, so this leaves before the failure state
        // below is published.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    logger().error(QStringLiteral("检查更新异常"), LogError::fromExceptionPtr(failure));
    publish(m_state.copyWith([&](UpdateCheckState::Change& c) {
        c.isChecking = false;
        c.hasUpdate = false;
        c.forceUpdate = false;
        c.failureReason = UpdateCheckFailure::unknown;
        c.error = humanizeError(failure);
    }));
}

void UpdateCheckNotifier::publishProblem(const UpdateCheckProblem& problem)
{
    logger().warning(QStringLiteral("检查更新失败 (%1): %2").arg(failureText(problem.failure), problem.message));
    publish(m_state.copyWith([&](UpdateCheckState::Change& c) {
        c.isChecking = false;
        c.hasUpdate = false;
        c.failureReason = problem.failure;
        c.error = safeUserText(problem.message);
    }));
}

} // namespace kestivo
