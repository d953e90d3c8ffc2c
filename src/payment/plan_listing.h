#pragma once

// What the plan list and the purchase page read off a plan: the filters,
// the lowest price and its period, the badge colours, and the periods a
// plan is sold for.

#include "account/models/domain_plan.h"
#include "common/text_key.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace kestivo::payment {

enum class PlanFilter { all, periodic, onetime };

/// periodic: any of the six period prices is set (0 counts); onetime: the
/// one-time price is set.
bool planMatchesFilter(const account::DomainPlan& plan, PlanFilter filter);
QList<account::DomainPlan> filterPlans(const QList<account::DomainPlan>& plans, PlanFilter filter);

/// The smallest set price with two decimals and no "¥"; "-" when none is set.
QString lowestPriceText(const account::DomainPlan& plan);
/// The label key of the period of the lowest price, the latest of equal
/// ones; none when no price is set.
std::optional<TextKey> lowestPricePeriodKey(const account::DomainPlan& plan);

/// "#RRGGBB" (opaque) or "AARRGGBB", "#" optional; the fallback for no
/// text or no hexadecimal number.
QColor planHexColor(const std::optional<QString>& text, const QColor& fallback);

struct PlanBadge {
    QString text;
    QColor background;
    QColor textColor;
};
/// The badge of the plan's metadata "label", when its text is not blank.
std::optional<PlanBadge> planBadge(const account::DomainPlan& plan);

/// One period the plan is sold for, in the order the page lists them.
struct PurchasePeriod {
    QString period;
    TextKey label;
    /// Cents.
    qint64 price = 0;
};
/// Only the prices that are present; a price of 0 still gives an entry.
QList<PurchasePeriod> availablePeriods(const account::DomainPlan& plan);

} // namespace kestivo::payment
