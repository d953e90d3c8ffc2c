/*
 * Keeps the signed-in sessions and the online-device count, and turns them into rows, texts and
 * flags for the view. Loading, signing out one session and signing out the others are coroutines
 * that take a QPointer to the page and work on their own copy of the callbacks, because the page
 * can be destroyed while they wait. After a wait the pointer has to be tested before page state is
 * used. m_kickingOthers holds off new pull refreshes and single sign-outs, m_kicking marks single
 * rows as busy, and state changes are announced through touch().
 */
#include "views/usercentre/login_devices_page_model.h"

#include "boardsdk/board_exceptions.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/log/file_logger.h"
#include "common/log/ignored_failure.h"
#include "l10n/app_localizations.h"
#include "usercentre/session_batches.h"
#include "usercentre/session_rules.h"
#include "views/signin/load_failed_model.h"

namespace kestivo {

namespace {

using boardsdk::ActiveSession;

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("login_devices"));
    return instance;
}

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

QString timeText(const DateTime& at)
{
    return at.toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

LoginDevicesPageModel::LoginDevicesPageModel(LoginDevicesDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // A QCoro task starts running at once, so the load executes inside this constructor up to its
    // first suspension. It reads m_deps, which the initialiser list has filled by then.
    detachTask(load(false));
}

LoginDevicesPageModel::~LoginDevicesPageModel() = default;

QDateTime LoginDevicesPageModel::now() const
{
    // The clock callback is optional; without one the system time decides which sessions are stale
    // or online.
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

void LoginDevicesPageModel::touch()
{
    // The serial rises before the signal, so a handler that reads it on changed() already sees the
    // new number.
    ++m_serial;
    Q_EMIT changed();
}

QObject* LoginDevicesPageModel::failure() const
{
    // The view is hidden during a retry, but m_failure itself stays alive and reappears if that
    // retry fails too. Once a list has been loaded, a later failure doesn't bring it up.
    return !m_loading && m_loadFailed && !m_sessions ? m_failure : nullptr;
}

bool LoginDevicesPageModel::unknownCurrentNote() const
{
    return usercentre::anyUnknownCurrent(list());
}

bool LoginDevicesPageModel::kickDelayNote() const
{
    return v2boardFamily() && !list().isEmpty();
}

bool LoginDevicesPageModel::kickOthersVisible() const
{
    const auto sessions = list();
    // isCurrent has three states: true, false and unset. Only a definite false counts here, so a
    // list of one current and one unset session doesn't show the button.
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const ActiveSession& session) { return session.isCurrent == false; });
}

bool LoginDevicesPageModel::kickOthersEnabled() const
{
    return usercentre::canKickOthers(list()) && !m_kickingOthers;
}

bool LoginDevicesPageModel::onlineAtLimit() const
{
    // Without a count or without a limit this is false. Reaching the limit is enough: 3 online
    // with a limit of 3 gives true.
    return m_online && m_online->deviceLimit && m_online->onlineCount >= *m_online->deviceLimit;
}

int LoginDevicesPageModel::staleCount() const
{
    return int(usercentre::splitStaleSessions(list(), now()).second.size());
}

QString LoginDevicesPageModel::onlineCountText(int, int) const
{
    if (!m_online)
        return {};
    if (m_online->deviceLimit)
        return text("mineOnlineDevicesCountLimit", { m_online->onlineCount, *m_online->deviceLimit });
    return text("mineOnlineDevicesCount", { m_online->onlineCount });
}

QString LoginDevicesPageModel::staleRowText(int, int) const
{
    return text("mineSessionsStale", { staleCount() });
}

bool LoginDevicesPageModel::v2boardFamily() const
{
    const auto kind = m_deps.panelType();
    if (!kind)
        return false;
    // The comparison ignores case, so "XV2B" matches as well.
    const QString lower = kind->toLower();
    return lower == QLatin1String("v2board") || lower == QLatin1String("xv2b");
}

QString LoginDevicesPageModel::title(const ActiveSession& session) const
{
    // An agent of nothing but spaces counts as missing. The title then falls back to a general
    // text for the v2board family, or to a label with the session id for other panels.
    const QString agent = session.userAgent.value_or(QString()).trimmed();
    if (!agent.isEmpty())
        return usercentre::summarizeUserAgent(agent);
    if (v2boardFamily())
        return text("mineSessionUnknownDevice");
    return text("mineSessionLabel", { session.id });
}

QStringList LoginDevicesPageModel::subtitleLines(const ActiveSession& session) const
{
    QStringList lines;
    if (const auto ip = usercentre::maskIpForDisplay(session.ip))
        lines.append(*ip);
    if (session.lastSeenAt)
        lines.append(text("mineSessionLastActive", { timeText(*session.lastSeenAt) }));
    if (session.signedInAt)
        lines.append(text("mineSessionLoginAt", { timeText(*session.signedInAt) }));
    return lines;
}

QVariantMap LoginDevicesPageModel::tile(const ActiveSession& session, const QDateTime& at) const
{
    const bool current = session.isCurrent == true;
    // The order of the tests is the priority: current, busy, oldSameDevice, then kick. While the
    // others are being signed out, every row except the current one is busy. A session whose
    // isCurrent is unset keeps "kick" even if its install id matches, since oldSameDevice needs a
    // definite false.
    QString trailing = QStringLiteral("kick");
    if (current)
        trailing = QStringLiteral("current");
    else if (m_kicking.contains(session.id) || m_kickingOthers)
        trailing = QStringLiteral("busy");
    else if (session.isCurrent == false && usercentre::sameInstall(session, m_ownInstallId))
        trailing = QStringLiteral("oldSameDevice");
    const QStringList lines = subtitleLines(session);
    return QVariantMap {
        { QStringLiteral("id"), session.id },
        { QStringLiteral("title"), title(session) },
        { QStringLiteral("online"), usercentre::isSessionOnline(session, at) },
        { QStringLiteral("subtitle"), lines.join(u'\n') },
        { QStringLiteral("lineCount"), int(lines.size()) },
        { QStringLiteral("current"), current },
        { QStringLiteral("trailing"), trailing },
    };
}

QVariantList LoginDevicesPageModel::tiles(bool stale, int, int) const
{
    // One moment serves both the split and the online marks, so a session can't cross a time
    // boundary between the two. The unnamed int parameters have no effect on the result.
    const QDateTime at = now();
    const auto split = usercentre::splitStaleSessions(list(), at);
    QVariantList out;
    for (const ActiveSession& session : stale ? split.second : split.first)
        out.append(tile(session, at));
    return out;
}

void LoginDevicesPageModel::pullRefresh()
{
    // Ignored while the others are being signed out; that run reloads the list itself when it
    // completes.
    if (!m_kickingOthers)
        detachTask(load(true));
}

void LoginDevicesPageModel::toggleStale()
{
    m_staleExpanded = !m_staleExpanded;
    touch();
}

void LoginDevicesPageModel::kick(const QString& sessionId)
{
    detachTask(kickSession(sessionId));
}

void LoginDevicesPageModel::kickOthers()
{
    // Goes through the catching wrapper because kickOthersSteps rethrows early failures, and a
    // detached task has no caller to handle them. runKickOthers passes them on to whoever awaits
    // it.
    detachTask(kickOthersCaught(this));
}

void LoginDevicesPageModel::showFailureView()
{
    // Repeated failures keep the existing view model instead of replacing it; a successful load
    // removes it, so the next failure starts with a fresh one.
    if (m_failure)
        return;
    QPointer<LoginDevicesPageModel> self(this);
    LoadFailedSettings settings {
        .title = text("mineLoginDevicesLoadFailed"),
        .error = text("errConnFailed"),
        .onRetry = [self]() -> QCoro::Task<> {
            if (self)
                co_await self->load(true);
        },
        .diagnose = m_deps.diagnose,
        .autoRetryAfter = std::chrono::seconds(20),
        .hasCustomerService = m_deps.hasCustomerService.function(),
        .openSupport = m_deps.openSupport.function(),
        .scheduler = m_deps.scheduler,
    };
    m_failure = new LoadFailedModel(std::move(settings), this);
}

QCoro::Task<> LoginDevicesPageModel::load(bool userInitiated)
{
    return loadSteps(this, userInitiated);
}

QCoro::Task<> LoginDevicesPageModel::loadSteps(QPointer<LoginDevicesPageModel> self, bool userInitiated)
{
    // Taken before the first wait, as it decides at the end whether the toast about still showing
    // the earlier list is true.
    const bool hadList = self->m_sessions.has_value();
    self->m_loading = true;
    self->m_loadFailed = false;
    self->touch();
    // A copy, since self may be gone when a later step calls one of these.
    const LoginDevicesDeps deps = self->m_deps;
    try {
        co_await deps.ensureReady();
        // The count is an extra: it runs alongside the list and never fails it.
        QCoro::Task<std::optional<boardsdk::OnlineDevices>> online = deps.onlineDevices();
        const QList<ActiveSession> sessions = co_await deps.sessions();
        const QString installId = co_await deps.installId();
        const QList<ActiveSession> marked = usercentre::markCurrentByInstallId(sessions, installId);
        const std::optional<boardsdk::OnlineDevices> count = co_await std::move(online);
        if (!self)
            co_return;
        // Page state is written only after the last wait, so a load that fails midway leaves the
        // earlier list, count and install id untouched and matching.
        self->m_ownInstallId = installId;
        // This device leads the list: the cut keeps it.
        self->m_sessions = marked.mid(0, kMaxListedSessions);
        self->m_online = count;
        self->m_loading = false;
        if (self->m_failure) {
            // This load may have been started by the failure model's own retry callback, so the
            // model must not be deleted on the spot; deleteLater puts it off to the event loop.
            self->m_failure->deleteLater();
            self->m_failure = nullptr;
        }
        self->touch();
        co_return;
    } catch (...) {
        logger().warning(QStringLiteral("加载登录设备失败: ") + humanizeError(std::current_exception()));
    }
    if (!self)
        co_return;
    self->m_loading = false;
    self->m_loadFailed = true;
    if (!self->m_sessions)
        self->showFailureView();
    self->touch();
    if (userInitiated && hadList)
        deps.toast(text("refreshFailedShowingCached"), ToastKind::info);
}

QCoro::Task<> LoginDevicesPageModel::kickSession(QString sessionId)
{
    const auto sessions = list();
    const auto it = std::find_if(sessions.begin(), sessions.end(),
                                 [&](const ActiveSession& session) { return session.id == sessionId; });
    if (it == sessions.end())
        co_return;
    // The row is passed by value, so the coroutine keeps its own session even if the list is
    // replaced while the dialog is open.
    co_await kickSteps(this, *it);
}

QCoro::Task<> LoginDevicesPageModel::kickSteps(QPointer<LoginDevicesPageModel> self, ActiveSession session)
{
    if (session.isCurrent == true || self->m_kickingOthers)
        co_return;
    const LoginDevicesDeps deps = self->m_deps;
    QString body = text("mineSessionKickConfirmBody");
    // True only when isCurrent is unset, not when it is false: the warning appears if the session
    // might be this very device.
    if (!session.isCurrent)
        body += QStringLiteral("\n\n") + text("mineSessionUnknownCurrentWarning");
    const std::optional<bool> answer = co_await deps.confirmKick(body);
    // A dialog closed without an answer gives none, which also differs from true and stops here.
    if (answer != true || !self)
        co_return;
    self->m_kicking.insert(session.id);
    self->touch();
    // Stays unset if the request throws. Only a BoardException supplies a reason; a plain false
    // from the panel or another exception ends in the general failure toast.
    std::optional<bool> removed;
    QString reason;
    try {
        co_await deps.ensureReady();
        removed = co_await deps.removeSession(session.id);
    } catch (const boardsdk::BoardException& e) {
        reason = safeUserText(e.message());
    } catch (...) {
        // The toast below says the kick failed, without a panel reason to add.
        logIgnoredFailure(u"login_devices");
    }
    if (!self)
        co_return;
    if (removed == true) {
        deps.toast(text("mineSessionKickSuccess"), ToastKind::success);
        // The row is dropped from the list held now, without reloading. That list may be newer
        // than the one the user clicked in, hence the search by id.
        if (self->m_sessions)
            self->m_sessions->removeIf([&](const ActiveSession& s) { return s.id == session.id; });
    } else if (removed == false || reason.isEmpty()) {
        deps.toast(text("mineSessionKickFailed"), ToastKind::error);
    } else {
        deps.toast(text("mineSessionKickFailed") + QStringLiteral(": ") + reason, ToastKind::error);
    }
    self->m_kicking.remove(session.id);
    self->touch();
}

QCoro::Task<> LoginDevicesPageModel::runKickOthers()
{
    return kickOthersSteps(this);
}

QCoro::Task<> LoginDevicesPageModel::kickOthersCaught(QPointer<LoginDevicesPageModel> self)
{
    try {
        co_await kickOthersSteps(self);
    } catch (...) {
        // Before any request went out (the client not ready, no install id):
        // nothing to report beyond the log.
        logger().warning(QStringLiteral("退出其他设备失败: ") + humanizeError(std::current_exception()));
    }
}

QCoro::Task<> LoginDevicesPageModel::kickOthersSteps(QPointer<LoginDevicesPageModel> self)
{
    // This snapshot from before the dialog is what the targets are chosen from, so sessions that
    // appear while the question is open aren't signed out.
    const QList<ActiveSession> sessions = self->list();
    if (self->m_kickingOthers || !usercentre::canKickOthers(sessions))
        co_return;
    const LoginDevicesDeps deps = self->m_deps;
    const KickOthersAnswer answer = co_await deps.confirmKickOthers();
    if (!answer.confirmed || !self)
        co_return;
    self->m_kickingOthers = true;
    self->touch();
    QStringList lines;
    bool failedAny = false;
    try {
        co_await deps.ensureReady();
        const QString installId = co_await deps.installId();
        const QList<ActiveSession> targets = usercentre::kickTargets(sessions, installId);
        // A coroutine lambda reads its captures from the function object, not from its own frame,
        // so signOut has to exist until runInBatches has been awaited. Failures become false,
        // which lets one bad session be counted without ending the whole run.
        const std::function<QCoro::Task<bool>(ActiveSession)> signOut
            = [deps](ActiveSession session) -> QCoro::Task<bool> {
            try {
                co_await deps.ensureReady();
                co_return co_await deps.removeSession(session.id);
            } catch (...) {
                co_return false;
            }
        };
        const QList<bool> results = co_await usercentre::runInBatches(targets, signOut);
        // With 5 targets and 3 successes, done is 3 and failed is 2, which selects the partial
        // text and an error toast.
        const auto done = qsizetype(std::count(results.begin(), results.end(), true));
        const qsizetype failed = results.size() - done;
        bool resetFailed = false;
        // The reset comes after the sign-outs and runs even if some of them failed. The
        // subscription is refreshed only when the reset reports success; an exception from either
        // call is shown as a failed reset.
        if (answer.resetSubscription) {
            try {
                if (co_await deps.resetSecurity())
                    co_await deps.refreshSubscription();
                else
                    resetFailed = true;
            } catch (...) {
                resetFailed = true;
            }
        }
        lines.append(failed == 0 ? text("mineKickOthersDone", { done })
                                 : text("mineKickOthersPartial", { done, failed }));
        if (answer.resetSubscription)
            lines.append(text(resetFailed ? "mineResetSubscriptionFailed" : "mineResetSubscriptionSuccess"));
        failedAny = failed > 0 || resetFailed;
    } catch (...) {
        if (self) {
            // The flag must be cleared on this path too, or the rows would stay busy and pull
            // refresh would stay blocked.
            self->m_kickingOthers = false;
            self->touch();
        }
        throw;
    }
    // The summary is shown even when the page has gone meanwhile.
    deps.toast(lines.join(u'\n'), failedAny ? ToastKind::error : ToastKind::success);
    if (!self)
        co_return;
    self->m_kickingOthers = false;
    self->touch();
    // Passing false keeps a failed reload from adding a second toast after the summary.
    co_await self->load(false);
}

} // namespace kestivo
