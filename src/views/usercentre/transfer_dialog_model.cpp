/*
 * Checks a typed transfer amount and sends it as a commission transfer. confirm() and doConfirm()
 * run the same static steps, one detached and one awaited. The checks go from cheap to specific,
 * and the first that fails shows its message and ends the attempt before any request.
 */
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
    : InviteDialogModel(std::move(deps), parent)
{ }

void TransferDialogModel::setAmount(const QString& amount)
{
    // Kept whole: an over-long amount is refused when confirmed, never cut.
    if (amount == m_amount)
        return;
    m_amount = amount;
    Q_EMIT changed();
}

void TransferDialogModel::confirm()
{
    detachTask(confirmSteps(QPointer<TransferDialogModel>(this)));
}

QCoro::Task<> TransferDialogModel::doConfirm()
{
    co_await confirmSteps(QPointer<TransferDialogModel>(this));
}

// Static with a QPointer, so a dialog already gone is noticed instead of being reached through
// this.
QCoro::Task<> TransferDialogModel::confirmSteps(QPointer<TransferDialogModel> self)
{
    if (!self || !self->takesInput())
        co_return;
    const QString typed = self->m_amount.trimmed();
    if (typed.isEmpty()) {
        self->toast(text("enterTransferAmountError"), ToastKind::error);
        co_return;
    }
    // Measured after trimming: 32 characters pass, 33 are refused.
    if (typed.size() > kMaxAmountLength) {
        self->toast(text("entryTooLong", { kMaxAmountLength }), ToastKind::error);
        co_return;
    }
    // No value means the text is not an amount. The test below is negated so that NaN, which fails
    // every comparison, is refused too; 0.004 gives 0.4 and is refused, 0.01 gives 1 and passes.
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
    RequestTexts texts;
    texts.failed = [](const QString& reason) { return text("transferFailed", { reason }); };
    texts.refused = [](const std::optional<QString>& reason) {
        return text("transferFailed", { humanizeError(reason.value_or(text("submitFailed"))) });
    };
    // Built from the checked amount before sending, so later typing cannot change what the message
    // tells.
    texts.succeeded = text("transferSuccessMsg", { usercentre::fixedDecimals(*amount, 2) });
    // Holds its own copies of the service handle and the amount, and so needs neither the dialog
    // nor m_amount when it runs.
    auto send = [invite = self->m_deps.invite, value = *amount] { return invite->transferCommission(value); };
    co_await sendRequest(self.data(), send, std::move(texts));
}

} // namespace kestivo
