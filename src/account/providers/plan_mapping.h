#pragma once

// A panel plan as the plan pages show it. The panel's "content" text is read
// two ways: a JSON array of {"feature", "support"} objects becomes a list of
// ticked and struck-through lines in markup, and its first {"label": {...}}
// object becomes the plan's badge. Any other content is the panel's own
// description text and stays as it is. Either way the description is markup
// from the panel: views render it only through the untrusted-HTML sanitizer.

#include "account/models/domain_plan.h"
#include "boardsdk/plan_api.h"

#include <QString>

#include <optional>

namespace kestivo::account {

/// Field by field; prices from cents to currency units. Throws
/// std::invalid_argument for a transfer allowance that is not a finite
/// number within range.
DomainPlan mapPlan(const boardsdk::PlanModel& plan);

/// The feature lines as markup, the content unchanged when it is no array of
/// features, none for blank content or an array without a feature.
std::optional<QString> parsePlanContent(const std::optional<QString>& content);

/// {"label": {"text", "textColor", "background"}} from the first badge
/// object, an empty object without one.
Json parsePlanLabel(const std::optional<QString>& content);

} // namespace kestivo::account
