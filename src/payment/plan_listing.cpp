/*
 * Turns a plan's optional prices and its JSON metadata into what a plan list and a purchase page
 * show. The lowest price and its period key both read the table in listedPrices, so they agree on
 * which prices compete. The filters test the plan's price fields directly, and availablePeriods
 * has a wider table of its own. planBadge passes its colour texts through planHexColor, so an
 * unreadable colour costs only that colour, not the badge. The functions keep no state and can be
 * called in any order.
 */
#include "payment/plan_listing.h"

#include "common/money.h"
#include "common/text_keys.h"

#include <array>
#include <map>

namespace kestivo::payment {

using account::DomainPlan;

namespace {

/// The six recurring prices, then the one-time price, as the list shows them.
std::array<std::pair<std::optional<qint64>, TextKey>, 7> listedPrices(const DomainPlan& plan)
{
    // The order decides ties in lowestPricePeriodKey. The reset price is left out, so it can't
    // become a plan's lowest price.
    return { { { plan.monthlyPrice, msg::periodMonth },
               { plan.quarterlyPrice, msg::periodQuarter },
               { plan.halfYearlyPrice, msg::periodHalfYear },
               { plan.yearlyPrice, msg::periodYear },
               { plan.twoYearPrice, msg::periodTwoYear },
               { plan.threeYearPrice, msg::periodThreeYear },
               { plan.onetimePrice, msg::xboardOneTimePayment } } };
}

} // namespace

bool planMatchesFilter(const DomainPlan& plan, PlanFilter filter)
{
    switch (filter) {
    case PlanFilter::all:
        return true;
    case PlanFilter::periodic:
        return plan.monthlyPrice || plan.quarterlyPrice || plan.halfYearlyPrice || plan.yearlyPrice || plan.twoYearPrice
            || plan.threeYearPrice;
    case PlanFilter::onetime:
        return plan.onetimePrice.has_value();
    }
    // Reached only by a value outside the enumerators, which then hides no plan.
    return true;
}

QList<DomainPlan> filterPlans(const QList<DomainPlan>& plans, PlanFilter filter)
{
    QList<DomainPlan> kept;
    for (const auto& plan : plans) {
        if (planMatchesFilter(plan, filter))
            kept.append(plan);
    }
    return kept;
}

QString lowestPriceText(const DomainPlan& plan)
{
    std::optional<qint64> lowest;
    for (const auto& [price, key] : listedPrices(plan)) {
        if (price && (!lowest || *price < *lowest))
            lowest = price;
    }
    return lowest ? centsText(*lowest) : QStringLiteral("-");
}

std::optional<TextKey> lowestPricePeriodKey(const DomainPlan& plan)
{
    // A later period overwrites an earlier one of the same price.
    std::map<qint64, TextKey> byPrice;
    for (const auto& [price, key] : listedPrices(plan)) {
        if (price)
            byPrice.insert_or_assign(*price, key);
    }
    if (byPrice.empty())
        return std::nullopt;
    // The map is sorted by price, so its first entry is the cheapest: monthly 1000, quarterly 1000
    // and yearly 9000 give the quarterly key.
    return byPrice.begin()->second;
}

QColor planHexColor(const std::optional<QString>& text, const QColor& fallback)
{
    if (!text)
        return fallback;
    QString digits = text->trimmed();
    if (digits.startsWith(u'#'))
        digits.remove(0, 1);
    // Six digits carry no alpha, so an opaque one goes in front: "#E8542F" becomes "FFE8542F".
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok || digits.isEmpty())
        return fallback;
    // The top byte is alpha; fromRgba keeps it, whereas the QColor constructor taking a QRgb
    // ignores it.
    return QColor::fromRgba(QRgb(value & 0xFFFFFFFFu));
}

std::optional<PlanBadge> planBadge(const DomainPlan& plan)
{
    if (!plan.metadata.is_object())
        return std::nullopt;
    const auto label = plan.metadata.find("label");
    if (label == plan.metadata.end() || !label->is_object())
        return std::nullopt;
    // A missing or non-string entry counts as absent, so get runs only on a string; an absent
    // colour then takes its fallback below.
    const auto textOf = [&](const char* key) -> std::optional<QString> {
        const auto it = label->find(key);
        if (it == label->end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const std::optional<QString> text = textOf("text");
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return PlanBadge { text->trimmed(), planHexColor(textOf("background"), QColor(0xE8, 0x54, 0x2F)),
                       planHexColor(textOf("textColor"), QColor(Qt::white)) };
}

QList<PurchasePeriod> availablePeriods(const DomainPlan& plan)
{
    // Unlike listedPrices this includes the reset price: a plan with only that set shows "-" as
    // its lowest price but still yields one period here.
    const std::array<std::tuple<const char*, std::optional<qint64>, TextKey>, 8> table { {
        { "month_price", plan.monthlyPrice, msg::xboardMonthlyPayment },
        { "quarter_price", plan.quarterlyPrice, msg::xboardQuarterlyPayment },
        { "half_year_price", plan.halfYearlyPrice, msg::xboardHalfYearlyPayment },
        { "year_price", plan.yearlyPrice, msg::xboardYearlyPayment },
        { "two_year_price", plan.twoYearPrice, msg::xboardTwoYearPayment },
        { "three_year_price", plan.threeYearPrice, msg::xboardThreeYearPayment },
        { "onetime_price", plan.onetimePrice, msg::xboardOneTimePayment },
        { "reset_price", plan.resetPrice, msg::resetPackage },
    } };
    QList<PurchasePeriod> out;
    for (const auto& [period, price, label] : table) {
        if (price)
            out.append(PurchasePeriod { QString::fromLatin1(period), label, *price });
    }
    return out;
}

} // namespace kestivo::payment
