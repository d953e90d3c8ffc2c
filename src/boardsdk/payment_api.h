#pragma once

// The payment family: the panel's payment methods with their fees and
// limits, and the result of checking an order out.

#include "common/record.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <variant>

namespace kestivo::boardsdk {

struct PaymentMethodModel {
    /// The panel's method id, as text.
    QString id;
    QString name;
    /// The method's identifier at checkout: the id on XBoard panels, the name on V2Board panels.
    QString paymentMethod;
    /// Cents.
    qint64 handlingFeeFixed = 0;
    /// Percent of the amount.
    double handlingFeePercent = 0;
    std::optional<QString> icon;
    bool isAvailable = true;
    /// The panel's own settings of the method, unchanged.
    std::optional<Json> config;
    std::optional<QString> description;
    /// The smallest and largest amount the method takes, in cents (panels
    /// state them in whole currency units).
    std::optional<qint64> minAmount;
    std::optional<qint64> maxAmount;

    /// Reads one method of the panel's list; a non-text "icon" or
    /// "description", or a "config" that is not a map, fails.
    static PaymentMethodModel read(const Json& json, bool xboard);
    KESTIVO_RECORD(PaymentMethodModel, KESTIVO_FIELD(id), KESTIVO_FIELD(name),
                   KESTIVO_FIELD_AS(paymentMethod, "payment"), KESTIVO_FIELD_AS(handlingFeeFixed, "handling_fee_fixed"),
                   KESTIVO_FIELD_AS(handlingFeePercent, "handling_fee_percent"), KESTIVO_FIELD(icon),
                   KESTIVO_FIELD_AS(isAvailable, "is_available"), KESTIVO_FIELD(config), KESTIVO_FIELD(description),
                   KESTIVO_FIELD_AS(minAmount, "min_amount"), KESTIVO_FIELD_AS(maxAmount, "max_amount"))
};

struct PaymentResultSuccess {
    std::optional<QString> transactionId;
    std::optional<QString> message;
    std::optional<Json> extra;
    KESTIVO_RECORD(PaymentResultSuccess, KESTIVO_FIELD(transactionId), KESTIVO_FIELD(message), KESTIVO_FIELD(extra))
};

struct PaymentResultRedirect {
    QString url;
    /// "qrcode": the url is the content of a payment QR code; "url": an address to open.
    std::optional<QString> method;
    std::optional<Json> headers;
    KESTIVO_RECORD(PaymentResultRedirect, KESTIVO_FIELD(url), KESTIVO_FIELD(method), KESTIVO_FIELD(headers))
};

struct PaymentResultFailed {
    QString message;
    std::optional<QString> errorCode;
    std::optional<Json> extra;
    KESTIVO_RECORD(PaymentResultFailed, KESTIVO_FIELD(message), KESTIVO_FIELD(errorCode), KESTIVO_FIELD(extra))
};

/// The result of a checkout: paid, go and pay elsewhere, or failed.
class PaymentResultModel {
public:
    static PaymentResultModel success(PaymentResultSuccess value) { return PaymentResultModel(std::move(value)); }
    static PaymentResultModel redirect(PaymentResultRedirect value) { return PaymentResultModel(std::move(value)); }
    static PaymentResultModel failed(PaymentResultFailed value) { return PaymentResultModel(std::move(value)); }

    /// Calls the callback of the result's case with that case's fields.
    template <typename S, typename R, typename F> auto when(S&& onSuccess, R&& onRedirect, F&& onFailed) const
    {
        if (const auto* s = std::get_if<PaymentResultSuccess>(&m_value))
            return onSuccess(s->transactionId, s->message, s->extra);
        if (const auto* r = std::get_if<PaymentResultRedirect>(&m_value))
            return onRedirect(r->url, r->method, r->headers);
        const auto& f = std::get<PaymentResultFailed>(m_value);
        return onFailed(f.message, f.errorCode, f.extra);
    }

    /// "success", "redirect" or "failed".
    QString caseName() const;
    /// "PaymentResultModel.success(transactionId: …)".
    QString toString() const;
    /// The case's fields and "runtimeType" with the case name.
    Json toJson() const;
    friend bool operator==(const PaymentResultModel&, const PaymentResultModel&) = default;
    friend size_t qHash(const PaymentResultModel& value, size_t seed) { return ::qHash(value.toString(), seed); }

private:
    using Value = std::variant<PaymentResultSuccess, PaymentResultRedirect, PaymentResultFailed>;
    explicit PaymentResultModel(Value value)
        : m_value(std::move(value))
    { }
    Value m_value;
};

class PaymentApi {
public:
    virtual ~PaymentApi() = default;
    /// In the panel's order.
    virtual QCoro::Task<QList<PaymentMethodModel>> getPaymentMethods() = 0;
};

} // namespace kestivo::boardsdk
