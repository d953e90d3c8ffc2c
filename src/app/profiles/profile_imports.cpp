/*
 * Turns deep links and user actions into changes of the profile list, and cleans up what belonged
 * to a removed or replaced profile. A link passes the address check and the user's question in
 * handleDeepLink before addProfileFormURL downloads it through the update port and adds the
 * result. Deletion changes the holders synchronously and leaves the file work to the detached
 * clearEffect. Waits on dialogs and downloads are bound to m_owner; after an owner-gone error no
 * member may be touched.
 */
#include "app/profiles/profile_imports.h"

#include "account/config/board_config.h"
#include "app/controller/app_controller.h"
#include "app/nodes/node_favorites_store.h"
#include "app/profiles/deep_link_trust.h"
#include "app/profiles/profile_update_port.h"
#include "common/async/detached_task.h"
#include "common/async/off_thread.h"
#include "common/humanize_error.h"
#include "common/log/log_sanitizer.h"
#include "common/storage/profile_paths.h"
#include "desktop/link_manager.h"
#include "l10n/app_localizations.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/holder_container.h"
#include "state/holders/profiles.h"

#include <QDir>
#include <QFile>

namespace kestivo {

namespace {

// The folder the shared providers live in sits beside the per-profile
// folders; an id of that name must never take it along.
const QString kSharedProvidersName = QStringLiteral("_shared");

ProfileImports::TrustedAddresses fromRemoteConfiguration()
{
    // Built on each call, and the source is called for each check, so addresses that arrive in the
    // configuration later count without a restart.
    ProfileImports::TrustedAddresses addresses;
    addresses.panelUrls = account::BoardConfig::allPanelUrls();
    for (const auto& entry : account::BoardConfig::subscriptionUrlList())
        addresses.subscriptionUrls.append(entry.url);
    return addresses;
}

QString addProfileTitle()
{
    const auto& l10n = appLocalizations();
    return l10n.text(QStringLiteral("add")) + l10n.text(QStringLiteral("profile"));
}

} // namespace

ProfileImports::ProfileImports(AppController& controller, ProfileUpdatePort& download)
    : m_controller(controller)
    , m_download(download)
    , m_trusted(fromRemoteConfiguration)
{ }

void ProfileImports::initLink()
{
    // The listener can outlive this object, so the captured watch is asked before the member call
    // uses this.
    linkManager().initAppLinksListen([this, watch = m_owner.watch()](const QString& address) {
        if (!watch.gone())
            detachTask(handleDeepLink(address));
    });
}

bool ProfileImports::isTrustedPushUrl(const QString& address) const
{
    const TrustedAddresses trusted = m_trusted();
    // The namespace is spelled out to reach the free function; the bare name would find this
    // one-parameter member and not compile.
    return kestivo::isTrustedPushUrl(address, trusted.panelUrls, trusted.subscriptionUrls);
}

QCoro::Task<> ProfileImports::handleDeepLink(QString address)
{
    if (!isTrustedPushUrl(address)) {
        m_controller.log(QStringLiteral("deeplink install-config 拒绝:非自家面板 host"));
        co_return;
    }
    const auto& showMessage = m_controller.services().showMessage;
    // A link clicked again (or sent again) while its question is open is
    // the same request: one question, not a stack of them.
    if (m_asking.contains(address))
        co_return;
    // Inserted before the first suspension, so a second link handled while the dialog is open
    // already finds the entry. Each way out below has to remove it again, or the address could not
    // be asked about any more.
    m_asking.insert(address);
    const auto& l10n = appLocalizations();
    const QString message = l10n.text(QStringLiteral("doYouWantToPass")) + u' ' + maskUrl(address) + u' '
        + l10n.text(QStringLiteral("create")) + l10n.text(QStringLiteral("profile"));
    const QString title = addProfileTitle();
    std::optional<bool> answer;
    try {
        const std::optional<bool> given = co_await carryFlow(m_owner, showMessage(title, message, std::nullopt, true));
        answer = given;
    } catch (...) {
        // With the owner gone, m_asking is gone as well, so the entry is removed only for other
        // errors.
        if (!isOwnerGone(std::current_exception()))
            m_asking.remove(address);
        throw;
    }
    m_asking.remove(address);
    // A refusal (false) and a dialog that ended without an answer (no value) both import nothing.
    if (answer == true)
        detachTask(addProfileFormURL(address));
}

QCoro::Task<> ProfileImports::addProfileFormURL(QString address)
{
    // The page switches before the download begins, so the user is already on the profile list
    // when the result or the error message appears.
    toPage();
    // No page mounts a loading scaffold yet: the import runs without the
    // loading indicator rather than not at all.
    std::exception_ptr failure;
    try {
        const Profile fresh = Profile::normal(address, m_controller.holders().get(profilesProvider).state());
        const Profile downloaded = co_await carryFlow(m_owner, m_download.update(fresh));
        // Reached only after the download returned, so a failed import leaves no record in the
        // list.
        addProfile(downloaded);
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    m_controller.log(QStringLiteral("[addProfileFormURL] 导入失败: ") + errorText(failure));
    co_await carryFlow(
        m_owner, m_controller.services().showMessage(addProfileTitle(), humanizeError(failure), std::nullopt, false));
}

void ProfileImports::addProfile(const Profile& profile)
{
    auto& holders = m_controller.holders();
    holders.get(profilesProvider).setProfile(profile);
    // The first profile added becomes the current one; later ones leave the user's selection
    // alone.
    if (!holders.get(currentProfileIdProvider).state())
        holders.get(currentProfileIdProvider).setValue(profile.id);
}

void ProfileImports::toPage()
{
    m_controller.holders().get(currentPageLabelProvider).setValue(PageLabel::profiles);
}

void ProfileImports::deleteProfile(const QString& id)
{
    auto& holders = m_controller.holders();
    holders.get(profilesProvider).deleteProfileById(id);
    const bool wasCurrent = holders.get(currentProfileIdProvider).state() == id;
    const QList<Profile> remaining = holders.get(profilesProvider).state();
    // With A, B and C stored and A current, deleting A makes B current. Deleting B instead leaves
    // A selected, and deleting the last profile leaves no current id.
    if (wasCurrent)
        holders.get(currentProfileIdProvider)
            .setValue(remaining.isEmpty() ? std::nullopt : std::optional<QString>(remaining.first().id));
    // The current profile moves on before the files go: they go after a save
    // of the configuration as it is now.
    detachTask(clearEffect(id));
    // No profile is left to run on, so the status is switched off; deleting a profile that was not
    // current never gets here.
    if (wasCurrent && remaining.isEmpty())
        detachTask(m_controller.updateStatus(false));
}

QCoro::Task<> ProfileImports::clearEffect(QString id)
{
    // The id becomes part of the paths removed below. One containing a separator or a parent
    // reference could lead out of the profiles folder, so it is refused before anything is
    // deleted.
    if (!ProfilePaths::isPlainId(id)) {
        m_controller.log(QStringLiteral("[deleteProfile] 配置 id 不是普通文件名,不删除文件"));
        co_return;
    }
    detachTask(NodeFavoritesStore::instance().removeProfile(id));
    const ProfilePaths paths(m_controller.pipeline().services().homeDir);
    const QString body = paths.profilePath(id);
    const QString providers = id == kSharedProvidersName ? QString() : paths.providersDirPath(id);
    // The paths are captured by value because the function runs on another thread. An empty
    // providers path means skip: QDir of an empty string is the working directory, which
    // removeRecursively would then delete.
    std::function<void()> removeFiles = [body, providers] {
        QFile::remove(body);
        if (!providers.isEmpty())
            QDir(providers).removeRecursively();
    };
    // The configuration on disk stops naming the profile first: a process
    // killed in between must not start on a profile whose body is gone.
    co_await m_controller.savePreferencesNow();
    // If the save throws, this is not reached and the files stay beside a configuration that may
    // still name them.
    co_await runOffThread(removeFiles);
}

void ProfileImports::handleChangeProfile()
{
    // During an import the switch of the current id is part of that import, so neither an apply
    // nor a reset is started here.
    if (m_controller.profiles().importingProfile())
        return;
    auto& holders = m_controller.holders();
    // The delays belong to the nodes of the previous profile. The logs, requests and list caches
    // below are reset for the same reason, without waiting for the apply.
    holders.get(delayDataSourceProvider).setValue({});
    detachTask(m_controller.applyProfileInBackground(false));
    holders.get(logsProvider).setValue(Identity<FixedList<Log>>::make(500));
    holders.get(requestsProvider).setValue(Identity<FixedList<Connection>>::make(500));
    m_controller.global().listScrollCache.clear();
    m_controller.global().itemExtentCache.clear();
}

} // namespace kestivo
