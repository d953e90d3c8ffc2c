/*
 * Decides which payment methods take an amount, words their fees and ranges, and runs the dialog
 * that asks the user to pick one. show builds a model whose constructor computes the rows once
 * from the methods and the amount; afterwards only the selection changes, through choose. When the
 * dialog ends, show reads the result from the model, not from the answer. acceptsAmount serves the
 * rows, the taps and the confirmation, so the three agree.
 */
#include "payment_method_selector.h"

#include "common/localized_text_source.h"
#include "common/loose_number.h"
#include "common/money.h"
#include "common/text_keys.h"
#include "l10n/app_localizations.h"
#include "ui/dialog_service.h"

#include <QVariantMap>

namespace kestivo {

using account::DomainPaymentMethod;
namespace fees = account::DomainPaymentMethodX;

namespace {

const QUrl kSelectorDialog(QStringLiteral("qrc:/qt/qml/Kestivo/views/payment/PaymentMethodSelectorDialog.qml"));

/// Yuan as a real through the one money text; "-" for what is no amount.
QString yuan(double value)
{
    // 12.34 becomes 1234 cents and then "12.34"; a value that cannot be rounded to cents gives the
    // dash.
    const std::optional<qint64> cents = roundHalfAway(value * 100);
    return cents ? centsText(*cents) : QStringLiteral("-");
}

} // namespace

bool PaymentMethodSelector::acceptsAmount(const DomainPaymentMethod& method, double amount)
{
    if (amount <= 0)
        return true;
    if (method.minAmount && amount < *method.minAmount)
        return false;
    if (method.maxAmount && amount > *method.maxAmount)
        return false;
    return true;
}

std::optional<QString> PaymentMethodSelector::feeLine(const DomainPaymentMethod& method, double amount)
{
    if (!fees::hasFee(method))
        return std::nullopt;
    const QString label = localizedText(msg::xboardHandlingFee);
    if (amount > 0) {
        const double fee = fees::calculateFee(method, amount);
        return label + QStringLiteral(" ¥") + yuan(fee) + QStringLiteral("  ·  ") + localizedText(msg::amountDue)
            + QStringLiteral(" ¥") + yuan(amount + fee);
    }
    QStringList parts;
    if (method.feePercentage > 0)
        parts << QString::number(method.feePercentage, 'f', 1) + u'%';
    // The fixed fee is held in cents, the amounts in yuan, hence the division: 2.5 percent with
    // 100 cents reads "2.5% + ¥1.00" after the label.
    const double fixedCents = fees::feeFixedCents(method);
    if (fixedCents > 0)
        parts << u'¥' + yuan(fixedCents / 100);
    return label + QStringLiteral(": ") + parts.join(QStringLiteral(" + "));
}

std::optional<QString> PaymentMethodSelector::amountRange(const DomainPaymentMethod& method)
{
    // Both bounds are tested together first; otherwise a method with two bounds would show only
    // one of them.
    if (method.minAmount && method.maxAmount)
        return u'¥' + yuan(*method.minAmount) + QStringLiteral(" ~ ¥") + yuan(*method.maxAmount);
    if (method.maxAmount)
        return QStringLiteral("≤ ¥") + yuan(*method.maxAmount);
    if (method.minAmount)
        return QStringLiteral("≥ ¥") + yuan(*method.minAmount);
    return std::nullopt;
}

QCoro::Task<std::optional<DomainPaymentMethod>> PaymentMethodSelector::show(QList<DomainPaymentMethod> methods,
                                                                            double amount)
{
    auto* model = new PaymentMethodSelectorModel(std::move(methods), amount);
    // Weak, because the wait below can outlast the model; after it the raw pointer must not be
    // used.
    QPointer<PaymentMethodSelectorModel> alive(model);
    const std::optional<QVariant> answer = co_await DialogService::instance()->showCommonDialog(kSelectorDialog, model);
    // The dialog answers with the chosen row; the model may be gone by now.
    if (!answer || !answer->isValid() || !alive)
        co_return std::nullopt;
    co_return alive->chosen();
}

PaymentMethodSelectorModel::PaymentMethodSelectorModel(QList<DomainPaymentMethod> methods, double amount)
    : m_methods(std::move(methods))
    , m_amount(amount)
{
    bool any = false;
    for (const DomainPaymentMethod& method : m_methods) {
        const bool accepted = PaymentMethodSelector::acceptsAmount(method, amount);
        any = any || accepted;
        QStringList lines;
        if (const auto fee = PaymentMethodSelector::feeLine(method, amount))
            lines << *fee;
        const auto range = PaymentMethodSelector::amountRange(method);
        // acceptsAmount refuses only by a bound, so a refused method has a range to name. For an
        // amount of 5 and a minimum of 10 the subtitle holds the fee line, if there is one, and
        // below it the text with "≥ ¥10.00".
        const bool namesRange = !accepted && range.has_value();
        if (namesRange)
            lines << appLocalizations().paymentMethodAmountRange(*range);
        m_rows.append(QVariantMap { { QStringLiteral("name"), method.name },
                                    { QStringLiteral("iconUrl"), method.iconUrl.value_or(QString()) },
                                    { QStringLiteral("subtitle"), lines.join(u'\n') },
                                    { QStringLiteral("accepted"), accepted },
                                    { QStringLiteral("refusedRange"), !accepted } });
    }
    // An empty method list also counts as none accepting.
    m_noneAccepts = !any;
}

bool PaymentMethodSelectorModel::canConfirm() const
{
    // -1 means nothing is chosen; testing it first keeps at() from a negative index.
    return m_selected >= 0 && PaymentMethodSelector::acceptsAmount(m_methods.at(m_selected), m_amount);
}

void PaymentMethodSelectorModel::choose(int index)
{
    if (index < 0 || index >= m_methods.size() || index == m_selected)
        return;
    // A refused tap leaves the earlier choice in place and emits nothing.
    if (!PaymentMethodSelector::acceptsAmount(m_methods.at(index), m_amount))
        return;
    m_selected = index;
    Q_EMIT selectedChanged();
}

std::optional<DomainPaymentMethod> PaymentMethodSelectorModel::chosen() const
{
    if (!canConfirm())
        return std::nullopt;
    return m_methods.at(m_selected);
}

} // namespace kestivo
