/*
 * Runs the single request of an invitation dialog and moves the phase along with it. A derived
 * dialog supplies the send function and the texts; sendRequest handles the phases, the messages
 * and the delayed close. After each await it checks that the dialog still exists before touching
 * it.
 */
#include "views/usercentre/invite_dialog_model.h"

#include "common/humanize_error.h"

namespace kestivo {

InviteDialogModel::InviteDialogModel(InviteDialogDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    Q_ASSERT(m_deps.invite);
    // Read once, so the amount stays fixed while the dialog is open, as its CONSTANT property
    // promises.
    m_available = m_deps.invite->state().availableCommission();
}

QString InviteDialogModel::available() const
{
    return usercentre::fixedDecimals(m_available, 2);
}

void InviteDialogModel::cancel()
{
    m_deps.close(this);
}

void InviteDialogModel::setPhase(const QString& phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT changed();
}

void InviteDialogModel::toast(const QString& message, ToastKind kind) const
{
    m_deps.toast(message, kind);
}

QCoro::Task<> InviteDialogModel::sendRequest(QPointer<InviteDialogModel> self, std::function<QCoro::Task<bool>()> send,
                                             RequestTexts texts)
{
    // The phase doubles as the busy guard: a second call during submitting or succeeded ends here.
    if (!self || !self->takesInput())
        co_return;
    self->setPhase(QStringLiteral("submitting"));
    // Shares ownership, so the notifier lives through the await even if the dialog does not.
    auto invite = self->m_deps.invite;
    bool accepted = false;
    std::exception_ptr failure;
    try {
        accepted = co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->setPhase(QStringLiteral("input"));
        self->toast(texts.failed(humanizeError(failure)), ToastKind::error);
        co_return;
    }
    if (!accepted) {
        self->setPhase(QStringLiteral("input"));
        // The refusal reason is read from the notifier's state after send has returned, and may be
        // absent.
        self->toast(texts.refused(invite->state().errorMessage), ToastKind::error);
        co_return;
    }
    self->setPhase(QStringLiteral("succeeded"));
    Scheduler& clock = self->m_deps.scheduler ? *self->m_deps.scheduler : Scheduler::system();
    co_await sleepOn(clock, std::chrono::milliseconds(1500));
    if (!self)
        co_return;
    // Copied first, because the dialog is not to be used once close has been called. The success
    // toast appears only if close returns true, so a dialog that was not on top says nothing.
    const auto toastFn = self->m_deps.toast;
    if (self->m_deps.close(self.data()))
        toastFn(texts.succeeded, ToastKind::success);
}

} // namespace kestivo
