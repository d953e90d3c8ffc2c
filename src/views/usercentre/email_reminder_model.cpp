/*
 * Drives two switches that show a flip before the panel has confirmed it. A flip from QML becomes
 * a detached coroutine that sets the pending position, sends one field and then either publishes
 * the changed user record or turns the position back. What a switch shows comes from its pending
 * position first and from the user record otherwise.
 */
#include "views/usercentre/email_reminder_model.h"

#include "common/async/detached_task.h"
#include "l10n/app_localizations.h"

namespace kestivo {

EmailReminderModel::EmailReminderModel(EmailReminderDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    if (m_deps.user)
        m_watch = reactive::watch(m_deps.user, [this](const auto&, const auto&) { Q_EMIT changed(); });
}

bool EmailReminderModel::shownOf(Switch which) const
{
    if (const auto pending = m_state[which].pending)
        return *pending;
    const auto user = m_deps.user ? m_deps.user->get() : std::nullopt;
    // With no user record the switch shows on.
    if (!user)
        return true;
    return which == Expiry ? user->remindExpire : user->remindTraffic;
}

void EmailReminderModel::flip(int which, bool value)
{
    // QML passes a plain int, and the value indexes m_state, so anything but 0 or 1 is dropped
    // here.
    if (which != Expiry && which != Traffic)
        return;
    detachTask(toggle(Switch(which), value));
}

QCoro::Task<> EmailReminderModel::toggle(Switch which, bool value)
{
    return toggleSteps(this, which, value);
}

// Static with a guarded pointer because the model may be destroyed during the await. It must still
// be alive on entry, where self is used unchecked.
QCoro::Task<> EmailReminderModel::toggleSteps(QPointer<EmailReminderModel> self, Switch which, bool value)
{
    // One request at a time for each switch; the other switch is not held up.
    if (self->m_state[which].busy)
        co_return;
    self->m_state[which].pending = value;
    self->m_state[which].busy = true;
    Q_EMIT self->changed();
    // A copy in the coroutine frame, so the callbacks outlast the model while the update runs.
    const auto deps = self->m_deps;
    const Json fields { { which == Expiry ? "remind_expire" : "remind_traffic", value ? 1 : 0 } };
    bool accepted = false;
    try {
        accepted = co_await deps.update(fields);
    } catch (...) {
        accepted = false;
    }
    if (!self)
        co_return;
    if (accepted) {
        // Read afresh after the await, so changes made to the record meanwhile are kept and one
        // field is replaced.
        if (auto user = deps.user ? deps.user->get() : std::nullopt) {
            (which == Expiry ? user->remindExpire : user->remindTraffic) = value;
            deps.publishUser(*user);
        }
    } else {
        self->m_state[which].pending = !value;
        deps.toast(appLocalizations().text(QStringLiteral("setFailedRetry")), ToastKind::error);
    }
    self->m_state[which].busy = false;
    Q_EMIT self->changed();
}

} // namespace kestivo
