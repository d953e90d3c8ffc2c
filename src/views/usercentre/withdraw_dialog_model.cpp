/*
 * Lets the user choose a withdrawal method and enter an account, then sends the request. Three
 * built-in methods are offered from the start, and methodSteps() replaces them once the user
 * configuration names others. The choice is stored as the method's name, not its place in the
 * list. submitSteps() checks the choice and the account before it hands the request to
 * sendRequest().
 */
#include "views/usercentre/withdraw_dialog_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"

namespace kestivo {

namespace {

QString text(const char* key, const QList<MessageArg>& args = {})
{
    return appLocalizations().text(QString::fromLatin1(key), args);
}

// This exact text is compared and sent as the method; only withdrawMethodLabel() swaps in a
// translated name for display.
const QString kAlipay = QStringLiteral("支付宝");

/// The longest method name kept: a longer one is no method.
constexpr int kMaxMethodLength = 64;

} // namespace

// Reads data.withdraw_methods and gives an empty list when any level is absent or of another type,
// which methodSteps() takes as nothing offered.
QStringList withdrawMethodsOf(const Json& answer)
{
    QStringList out;
    if (!answer.is_object())
        return out;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return out;
    const auto list = data->find("withdraw_methods");
    if (list == data->end() || !list->is_array())
        return out;
    for (const Json& entry : *list) {
        // Counts the names kept, not the entries read, so skipped entries use up no room.
        if (out.size() >= WithdrawDialogModel::kMaxWithdrawMethods)
            break;
        // Stays empty for null, objects and arrays, which the length check then drops. A number or
        // boolean becomes its JSON text: 5 gives "5", true gives "true".
        QString method;
        if (entry.is_string())
            method = entry.get<QString>();
        else if (entry.is_number() || entry.is_boolean())
            method = QString::fromStdString(entry.dump());
        if (!method.isEmpty() && method.size() <= kMaxMethodLength)
            out.append(method);
    }
    return out;
}

QString withdrawMethodLabel(const QString& method)
{
    return method == kAlipay ? text("withdrawAlipay") : method;
}

// The defaults are in place before the fetch starts, so the dialog has methods to offer while it
// waits or if it fails.
WithdrawDialogModel::WithdrawDialogModel(InviteDialogDeps deps, QObject* parent)
    : InviteDialogModel(std::move(deps), parent)
    , m_methods({ kAlipay, QStringLiteral("USDT"), QStringLiteral("Paypal") })
{
    detachTask(methodSteps(QPointer<WithdrawDialogModel>(this)));
}

// Same order and length as m_methods, because setMethodIndex() uses a label's position to find the
// method.
QStringList WithdrawDialogModel::methodLabels() const
{
    QStringList out;
    for (const QString& method : m_methods)
        out.append(withdrawMethodLabel(method));
    return out;
}

void WithdrawDialogModel::setMethodIndex(int index)
{
    // Any index outside the list, such as -1, clears the choice.
    const QString chosen = index >= 0 && index < m_methods.size() ? m_methods.at(index) : QString();
    if (chosen == m_method)
        return;
    m_method = chosen;
    Q_EMIT changed();
}

void WithdrawDialogModel::setAccount(const QString& account)
{
    // An over-long account is cut to the limit here, before it is stored or compared.
    const QString bounded = account.left(kMaxAccountLength);
    if (bounded == m_account)
        return;
    m_account = bounded;
    Q_EMIT changed();
}

void WithdrawDialogModel::submit()
{
    detachTask(submitSteps(QPointer<WithdrawDialogModel>(this)));
}

QCoro::Task<> WithdrawDialogModel::doSubmit()
{
    co_await submitSteps(QPointer<WithdrawDialogModel>(this));
}

QCoro::Task<> WithdrawDialogModel::loadMethods()
{
    co_await methodSteps(QPointer<WithdrawDialogModel>(this));
}

QCoro::Task<> WithdrawDialogModel::methodSteps(QPointer<WithdrawDialogModel> self)
{
    if (!self)
        co_return;
    auto fetch = self->m_deps.userConfig;
    QStringList offered;
    try {
        const Json answer = co_await fetch();
        offered = withdrawMethodsOf(answer);
    } catch (...) {
        // The default methods stay.
        co_return;
    }
    // An empty offer is ignored, so the list never becomes empty.
    if (!self || offered.isEmpty())
        co_return;
    self->m_methods = offered;
    // A choice still on offer survives even if it moved; one no longer offered is cleared, and
    // submitSteps() then asks for a new one.
    if (!offered.contains(self->m_method))
        self->m_method.clear();
    Q_EMIT self->changed();
}

QCoro::Task<> WithdrawDialogModel::submitSteps(QPointer<WithdrawDialogModel> self)
{
    if (!self || !self->takesInput() || self->insufficient())
        co_return;
    if (self->m_method.isEmpty()) {
        self->toast(text("selectWithdrawMethod"), ToastKind::error);
        co_return;
    }
    // The trimmed text is both checked and sent; m_account keeps what was typed.
    const QString account = self->m_account.trimmed();
    if (account.isEmpty()) {
        self->toast(text("withdrawAccountRequired"), ToastKind::error);
        co_return;
    }
    RequestTexts texts;
    texts.failed = [](const QString& reason) { return text("submitFailedReason", { reason }); };
    texts.refused = [](const std::optional<QString>& reason) {
        return reason && !reason->isEmpty() ? text("submitFailedReason", { humanizeError(*reason) })
                                            : text("submitFailed");
    };
    texts.succeeded = text("withdrawSubmittedPendingReview");
    // Copies the account and method that passed the checks, so a method list arriving later cannot
    // alter the request.
    auto send = [invite = self->m_deps.invite, account, method = self->m_method] {
        return invite->withdrawCommission(account, method);
    };
    co_await sendRequest(self.data(), send, std::move(texts));
}

} // namespace kestivo
