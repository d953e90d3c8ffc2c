/*
 * Asks the panel for the check-in status, decides from it whether the tile shows and can be
 * tapped, and sends the check-in. The two static coroutines do the work and share the stored
 * status and the busy flag with the getters. Each copies the dependencies before its first wait
 * and looks at its guarded pointer after a wait, since the model can be destroyed while a request
 * runs. A successful check-in updates the status from the reply, while a refused one probes again.
 */
#include "views/usercentre/checkin_tile_model.h"

#include "account/models/board_exception.h"
#include "boardsdk/board_exceptions.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "common/log/ignored_failure.h"
#include "l10n/app_localizations.h"
#include "usercentre/account_rules.h"

#include <QGuiApplication>

namespace kestivo {

namespace {

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

/// A task nobody waits for; its failure only goes to the log.
QCoro::Task<> fireAndForget(std::function<QCoro::Task<>()> work)
{
    try {
        co_await work();
    } catch (...) {
        logIgnoredFailure(u"checkin");
    }
}

} // namespace

CheckinTileModel::CheckinTileModel(CheckinTileDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // The cast gives null when the running application is not a QGuiApplication; the tile then
    // works without following the foreground. Passing this as context ends the connection with the
    // model.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                resumed();
        });
    }
    maybeProbe();
}

bool CheckinTileModel::shown() const
{
    return m_deps.enabled() && m_status.enabled;
}

// False during a check-in even if the status would allow one, so a binding on it turns off at the
// first tap.
bool CheckinTileModel::active() const
{
    return !m_busy && usercentre::canCheckIn(m_status);
}

QString CheckinTileModel::tooltip() const
{
    return usercentre::checkinTooltip(m_status);
}

void CheckinTileModel::tap()
{
    detachTask(checkIn());
}

void CheckinTileModel::maybeProbe()
{
    if (m_started || !m_deps.enabled())
        return;
    // Set before the probe starts and kept if it fails: later calls do nothing, and only a return
    // to the foreground or a refused check-in asks again. With the switch off it stays false, so a
    // later call can still start.
    m_started = true;
    detachTask(probe());
}

void CheckinTileModel::resumed()
{
    // Every return asks the panel again: the day may have turned meanwhile.
    if (m_deps.enabled() && m_started && !m_busy)
        detachTask(probe());
}

QCoro::Task<> CheckinTileModel::probe()
{
    return probeSteps(this);
}

QCoro::Task<> CheckinTileModel::checkIn()
{
    return checkInSteps(this);
}

QCoro::Task<> CheckinTileModel::probeSteps(QPointer<CheckinTileModel> self)
{
    // A copy in the coroutine's own frame, so the calls below stay valid if the model goes away
    // during a wait.
    const auto deps = self->m_deps;
    boardsdk::CheckinStatus status;
    try {
        co_await deps.ensureReady();
        status = co_await deps.status();
    } catch (...) {
        // A failed probe hides the tile without a word.
        status = {};
    }
    if (!self)
        co_return;
    self->m_status = status;
    Q_EMIT self->changed();
}

QCoro::Task<> CheckinTileModel::checkInSteps(QPointer<CheckinTileModel> self)
{
    // Tested and set with no wait in between, so a second tap finds the busy flag and ends here.
    if (self->m_busy || !usercentre::canCheckIn(self->m_status))
        co_return;
    self->m_busy = true;
    Q_EMIT self->changed();
    const auto deps = self->m_deps;
    std::optional<QString> failure;
    try {
        co_await deps.ensureReady();
        const boardsdk::CheckinResult result = co_await deps.checkin();
        if (!self)
            co_return;
        if (!result.success) {
            deps.toast(result.message && !result.message->isEmpty() ? *result.message : text("checkinFailed"),
                       ToastKind::error);
            // Read again because the refusal may mean the shown status is out of date. The busy
            // flag stays set meanwhile, so the tile cannot be tapped until the new status is in.
            co_await probeSteps(self);
        } else {
            self->m_status.enabled = true;
            self->m_status.checkedToday = true;
            self->m_status.reason.reset();
            // A reply without a streak keeps the old number: 4 stays 4, while a reply carrying 5
            // replaces it.
            if (result.streak)
                self->m_status.streak = *result.streak;
            Q_EMIT self->changed();
            deps.toast(result.traffic ? text("checkinSuccess", { MessageArg(*result.traffic) })
                                      : text("checkinSuccessPlain"),
                       ToastKind::success);
            // Not awaited, so the tile leaves its busy state without waiting for the user record,
            // and a failed refresh does not turn the check-in into a failure.
            detachTask(fireAndForget(deps.refreshUserInfo.function()));
        }
    } catch (const boardsdk::BoardException& e) {
        failure = safeUserText(e.message());
    } catch (const account::BoardException& e) {
        failure = safeUserText(e.message());
    } catch (...) {
        failure = text("checkinFailed");
    }
    if (!self)
        co_return;
    // Shown only after the check above, so a failure arriving when the tile is gone raises no
    // toast.
    if (failure)
        deps.toast(*failure, ToastKind::error);
    self->m_busy = false;
    Q_EMIT self->changed();
}

} // namespace kestivo
