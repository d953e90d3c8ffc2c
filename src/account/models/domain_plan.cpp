/*
 * Checks a plan's seven period prices, the one-time price included, and stops at the first one
 * above 0.
 */
#include "account/models/domain_plan.h"

namespace kestivo::account {

bool DomainPlan::hasPrice() const
{
    for (const auto& price :
         { onetimePrice, monthlyPrice, quarterlyPrice, halfYearlyPrice, yearlyPrice, twoYearPrice, threeYearPrice })
        if (price && *price > 0)
            return true;
    return false;
}

} // namespace kestivo::account
