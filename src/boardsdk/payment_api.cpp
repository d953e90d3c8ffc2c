/*
 * Turns a panel's payment method map into a PaymentMethodModel and writes checkout results as text
 * and JSON. Reading is lenient with fees and limits, where a value that is neither number nor text
 * counts as 0, but strict with icon, description and config, where a wrong type throws and yields
 * no model. Results take their name and their fields from the same variant, so the two agree.
 */
#include "boardsdk/payment_api.h"

#include "boardsdk/response_guard.h"
#include "common/loose_number.h"

namespace kestivo::boardsdk {

namespace {

// Absent and null look the same to callers. The json must be a map, which read() checks before its
// first call.
Json member(const Json& json, const char* key)
{
    return json.value(key, Json());
}

/// A number or a decimal text; anything else 0.
double number(const Json& value)
{
    return value.is_number() || value.is_string() ? parseDoubleOrZero(value) : 0.0;
}

std::optional<QString> optionalText(const Json& json, const char* key)
{
    const Json value = member(json, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is " + jsonTypeName(value).toStdString());
    return value.get<QString>();
}

std::optional<qint64> wholeUnitsAsCents(const Json& value)
{
    // A missing limit stays distinct from a limit of 0; a stated "10.5" becomes 1050 cents.
    if (value.is_null())
        return std::nullopt;
    // A limit too large to count in cents is no limit we know of, not a
    // limit of zero.
    return roundHalfAway(number(value) * 100);
}

template <typename Record> Json withCase(const Record& record, const char* name)
{
    Json out = record.toJson();
    out["runtimeType"] = name;
    return out;
}

} // namespace

PaymentMethodModel PaymentMethodModel::read(const Json& json, bool xboard)
{
    if (!json.is_object())
        throw std::invalid_argument("a payment method is " + jsonTypeName(json).toStdString() + ", not a map");
    PaymentMethodModel out;
    const Json id = member(json, "id");
    out.id = id.is_null() ? QString() : jsonText(id);
    const Json name = member(json, "name");
    out.name = name.is_null() ? QString() : jsonText(name);
    out.paymentMethod = xboard ? out.id : out.name;
    const Json percent = member(json, "handling_fee_percent");
    // fee_percent counts only when handling_fee_percent is absent or null; an explicit 0 there
    // wins.
    out.handlingFeePercent = number(percent.is_null() ? member(json, "fee_percent") : percent);
    // Taken as cents already, unlike the limits below, so it is not multiplied by 100; when
    // rounding gives no result the fee is 0.
    out.handlingFeeFixed = roundHalfAway(number(member(json, "handling_fee_fixed"))).value_or(0);
    out.icon = optionalText(json, "icon");
    // Only a literal false turns a method off; an absent or null value leaves it available.
    out.isAvailable = member(json, "is_available") != Json(false);
    const Json config = member(json, "config");
    if (!config.is_null() && !config.is_object())
        throw std::invalid_argument("\"config\" is " + jsonTypeName(config).toStdString());
    if (config.is_object())
        out.config = config;
    out.description = optionalText(json, "description");
    out.minAmount = wholeUnitsAsCents(member(json, "min_amount"));
    out.maxAmount = wholeUnitsAsCents(member(json, "max_amount"));
    return out;
}

QString PaymentResultModel::caseName() const
{
    // The callbacks must stand in the order when() expects: success, redirect, failed.
    return when([](auto&&...) { return QStringLiteral("success"); },
                [](auto&&...) { return QStringLiteral("redirect"); },
                [](auto&&...) { return QStringLiteral("failed"); });
}

QString PaymentResultModel::toString() const
{
    // "PaymentResultSuccess(transactionId: …)" loses all before its first bracket and becomes
    // "PaymentResultModel.success(transactionId: …)".
    const QString inner = std::visit([](const auto& value) { return value.toString(); }, m_value);
    // The record's own name gives way to the case's.
    return QStringLiteral("PaymentResultModel.") + caseName() + inner.mid(inner.indexOf(u'('));
}

Json PaymentResultModel::toJson() const
{
    // The temporary Latin-1 bytes live until withCase returns, and by then the name has been
    // copied into the JSON.
    return std::visit([this](const auto& value) { return withCase(value, caseName().toLatin1().constData()); },
                      m_value);
}

} // namespace kestivo::boardsdk
