/*
 * Drives the rebuild of the core configuration and decides by the kind of failure whether to
 * recover, show a toast or throw. applyProfileDebounce leads through applyProfileInBackground and
 * applyProfile to applyProfileInner, each adding one concern: merging of calls, dead-core
 * handling, clean-up afterwards. Only a format error reaches tryAutoReimportSubscription, which
 * yields at once while m_importingProfile is set. Exceptions that need awaited work are stored
 * first, since co_await cannot appear in a catch block.
 */
#include "app/profiles/profile_applier.h"

#include "app/connect/core_config_applier.h"
#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/async/owner_gone.h"
#include "common/async/time_box.h"
#include "common/heap_trim.h"
#include "common/log/ignored_failure.h"
#include "common/security/encrypted_profile_io.h"
#include "core/facade/mihomo_core.h"
#include "l10n/app_localizations.h"
#include "models/profile.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/config_fingerprint.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace kestivo {

namespace {
// The waits array in tryAutoReimportSubscription is sized by this and lists one wait per attempt,
// so the two change together.
constexpr int kReimportAttempts = 3;
constexpr std::chrono::seconds kProfileUpdateLimit { 300 };
} // namespace

ProfileApplier::ProfileApplier(AppController& controller)
    : m_controller(controller)
{ }

QCoro::Task<> ProfileApplier::applyProfile(bool silence)
{
    // The heap trim and the address check are reached only when the inner apply returns normally.
    // That includes a handled time-out and a format error whose re-import failed; a rethrown error
    // skips both.
    Q_UNUSED(silence)
    co_await applyProfileInner();
    // Building, loading and reading back a large profile frees far more
    // than it keeps.
    heapTrim().request();
    m_controller.addCheckIpNumDebounce();
}

QCoro::Task<> ProfileApplier::refreshGroupsAndProviders()
{
    const auto& services = m_controller.services();
    // Both callbacks are optional; an empty std::function would throw std::bad_function_call when
    // called.
    if (services.updateGroups)
        co_await services.updateGroups();
    if (services.updateProviders)
        co_await services.updateProviders();
}

QCoro::Task<> ProfileApplier::applyProfileInner()
{
    m_controller.core().requestGc();
    std::exception_ptr failure;
    try {
        co_await m_controller.coreConfig().setupClashConfigInner();
        co_await refreshGroupsAndProviders();
        co_return;
    } catch (...) {
        // A set-up whose owner went (a session ended) is no failure to report.
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    // Tested apart from the typed handlers below because the answer to it has to be awaited.
    if (isFormatError(failure)) {
        m_controller.log(QStringLiteral("[apply-profile] decrypt failed: ") + errorText(failure)
                         + QStringLiteral(" — attempting auto re-import"));
        const ReimportResult reimport = co_await tryAutoReimportSubscription();
        if (!reimport.done)
            m_controller.log(
                QStringLiteral("[apply-profile] auto-recover failed, silent — background guards still running"));
        // Returns normally even when no attempt succeeded, so callers cannot tell a failed
        // recovery from a completed apply.
        co_return;
    }
    try {
        // Thrown again only to sort it by type; the bare throw in the handlers passes the same
        // exception on to the caller.
        std::rethrow_exception(failure);
    } catch (const TimeoutException&) {
        m_controller.log(QStringLiteral("[apply-profile] IPC timeout: ") + errorText(failure));
        m_controller.showNotifier(appLocalizations().text(QStringLiteral("ipcTimeoutRestart")), ToastKind::error);
        co_return;
    } catch (const ProfileHasNoNodes&) {
        m_controller.log(QStringLiteral("[apply-profile] 当前配置没有节点(未登录或订阅还没导入),跳过"));
        throw;
    } catch (...) {
        m_controller.log(QStringLiteral("[apply-profile] unexpected error: ") + errorText(failure));
        throw;
    }
}

QCoro::Task<> ProfileApplier::applyProfileInBackground(bool silence)
{
    if (!m_controller.currentProfile())
        co_return;
    std::exception_ptr failure;
    try {
        co_await applyProfile(silence);
    } catch (...) {
        // Once the owner has gone, the controller must not be used for the core check below, so
        // this one error leaves the function directly.
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    if (failure)
        co_await m_controller.coreConfig().resetIfConnectedCoreDead(QStringLiteral("apply-profile"), failure);
}

void ProfileApplier::applyProfileDebounce(bool silence)
{
    // The silence value is captured with the call, and the task is detached because a debounced
    // callback has no caller left to await it.
    m_controller.debouncer().call(FunctionTag::applyProfile,
                                  [this, silence] { detachTask(applyProfileInBackground(silence)); });
}

QCoro::Task<ReimportResult> ProfileApplier::tryAutoReimportSubscription()
{
    // The running import deals with its own failures; a second import started from here would
    // compete with it for the same subscription.
    if (m_importingProfile) {
        m_controller.log(QStringLiteral("[apply-profile] 正在导入订阅,跳过自动重导(由导入流程处理失败)"));
        co_return ReimportResult {};
    }
    const auto& services = m_controller.services();
    // Attempt 1 starts at once, attempt 2 after reimportFirstWait and attempt 3 after
    // reimportSecondWait, each wait counted from the end of the attempt before.
    const std::chrono::milliseconds waits[kReimportAttempts]
        = { std::chrono::milliseconds(0), m_controller.deps().reimportFirstWait,
            m_controller.deps().reimportSecondWait };
    for (int n = 1; n <= kReimportAttempts; ++n) {
        if (waits[n - 1].count() > 0)
            co_await sleepFor(waits[n - 1]);
        // Read anew in each round, as the address may be filled in during a wait. A round without
        // one still uses up its attempt.
        const std::optional<QString> url = services.subscribeUrl();
        if (!url || url->isEmpty()) {
            m_controller.log(QStringLiteral("[apply-profile] subscribeUrl 尚未就绪(尝试 %1/%2),等待 provider 填充")
                                 .arg(n)
                                 .arg(kReimportAttempts));
            continue;
        }
        try {
            m_controller.log(QStringLiteral("[apply-profile] auto re-import attempt %1/3").arg(n));
            const bool imported = co_await services.importSubscription(*url, true);
            // Turns a false result into an exception, so that a refused import and a throwing one
            // end in the same handler and lead to the next round.
            if (!imported)
                throw std::runtime_error("自动重导订阅失败");
            // Calls the set-up directly instead of applyProfileInner, which would answer another
            // format error by entering this function again.
            std::optional<ProxyChainApplyResult> chains = co_await m_controller.coreConfig().setupClashConfigInner();
            co_await refreshGroupsAndProviders();
            m_controller.log(QStringLiteral("[apply-profile] ✅ auto re-import successful (attempt %1)").arg(n));
            ReimportResult done { true, std::move(chains) };
            co_return done;
        } catch (...) {
            logIgnoredFailure(u"apply-profile");
        }
    }
    m_controller.log(QStringLiteral("[apply-profile] ❌ auto re-import 3 attempts all failed"));
    co_return ReimportResult {};
}

QCoro::Task<> ProfileApplier::refreshCurrentProfileIfChanged()
{
    const auto profile = m_controller.currentProfile();
    const auto& updateProfile = m_controller.services().updateProfile;
    // Without an address there is nothing to download, and an empty callback must not be called.
    if (!profile || profile->url.isEmpty() || !updateProfile)
        co_return;
    co_await withTimeout(updateProfile(*profile), kProfileUpdateLimit);
}

QCoro::Task<std::optional<QString>> ProfileApplier::profileFingerprint(QString profileId)
{
    try {
        const QString path = m_controller.pipeline().profilePath(profileId);
        if (!QFileInfo::exists(path))
            co_return std::nullopt;
        // The fingerprint is taken over the decoded text, so it follows the content of the profile
        // and not the bytes on disk.
        const QString text = co_await EncryptedProfileIo::readAsString(path);
        if (text.isEmpty())
            co_return std::nullopt;
        const std::string utf8 = text.toStdString();
        const auto signature = profileContentSignature(utf8);
        // When no signature can be formed, the whole text stands in for it, and then any textual
        // change counts as a change.
        const QString content = signature ? QString::fromStdString(*signature) : text;
        // A signature of 120 characters gives "120:" followed by 64 hexadecimal digits. The length
        // counts UTF-16 units of the signature, not bytes of the file.
        const QByteArray digest = QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex();
        co_return QString::number(content.size()) + QLatin1Char(':') + QString::fromLatin1(digest);
    } catch (...) {
        // The updater treats a missing fingerprint as changed content, so a read error here costs
        // an extra apply but cannot hide an update.
        co_return std::nullopt;
    }
}

} // namespace kestivo
