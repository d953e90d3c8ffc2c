#include "views/usercentre/transfer_dialog_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"

namespace kestivo {

namespace {

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

} // namespace

TransferDialogModel::TransferDialogModel(InviteDialogDeps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    Q_ASSERT(m_deps.invite);
    m_available = m_deps.invite->state().availableCommission();
}

void TransferDialogModel::setAmount(const QString& amount)
{
    const QString bounded = amount.left(kMaxAmountLength);
    if (bounded == m_amount)
        return;
    m_amount = bounded;
    Q_EMIT changed();
}

QString TransferDialogModel::available() const
{
    return usercentre::fixedDecimals(m_available, 2);
}

void TransferDialogModel::setPhase(const QString& phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT changed();
}

void TransferDialogModel::toast(const QString& message, ToastKind kind) const
{
    if (m_deps.toast)
        m_deps.toast(message, kind);
}

void TransferDialogModel::confirm()
{
    detachTask(confirmSteps(QPointer<TransferDialogModel>(this)));
}

void TransferDialogModel::cancel()
{
    if (m_deps.close)
        m_deps.close(this);
}

QCoro::Task<> TransferDialogModel::doConfirm()
{
    co_await confirmSteps(QPointer<TransferDialogModel>(this));
}

QCoro::Task<> TransferDialogModel::confirmSteps(QPointer<TransferDialogModel> self)
{
    if (!self || self->m_phase != QLatin1String("input"))
        co_return;
    const QString typed = self->m_amount.trimmed();
    if (typed.isEmpty()) {
        self->toast(text("enterTransferAmountError"), ToastKind::error);
        co_return;
    }
    const auto amount = usercentre::readTypedAmount(typed);
    // Under half a cent the panel would be asked for nothing.
    if (!amount || !(*amount * 100.0 >= 0.5)) {
        self->toast(text("invalidTransferAmount"), ToastKind::error);
        co_return;
    }
    if (*amount > self->m_available) {
        self->toast(text("transferAmountExceeded", { self->available() }), ToastKind::error);
        co_return;
    }
    self->setPhase(QStringLiteral("submitting"));
    auto invite = self->m_deps.invite;
    bool accepted = false;
    std::exception_ptr failure;
    try {
        accepted = co_await invite->transferCommission(*amount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->setPhase(QStringLiteral("input"));
        self->toast(text("transferFailed", { humanizeError(failure) }), ToastKind::error);
        co_return;
    }
    if (!accepted) {
        self->setPhase(QStringLiteral("input"));
        const QString reason = invite->state().errorMessage.value_or(text("submitFailed"));
        self->toast(text("transferFailed", { humanizeError(reason) }), ToastKind::error);
        co_return;
    }
    self->setPhase(QStringLiteral("succeeded"));
    Scheduler& clock = self->m_deps.scheduler ? *self->m_deps.scheduler : Scheduler::system();
    co_await sleepOn(clock, std::chrono::milliseconds(1500));
    if (!self)
        co_return;
    const auto toastFn = self->m_deps.toast;
    if (self->m_deps.close && self->m_deps.close(self.data()) && toastFn)
        toastFn(text("transferSuccessMsg", { usercentre::fixedDecimals(*amount, 2) }), ToastKind::success);
}

} // namespace kestivo
