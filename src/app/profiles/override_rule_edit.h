#pragma once

// Adding or editing one rule of a profile's rule override: the rule dialog
// returns the new or edited rule; an edited rule keeps its place, a new one
// goes first, in the list of the override's current type.

#include "models/profile.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class ProfileOverrideState;

/// The rule dialog: the profile's configuration snippet and the rule being
/// edited (none for a new one); answers the rule, none when dismissed.
using AddRuleDialog
    = std::function<QCoro::Task<std::optional<Rule>>(std::optional<ClashConfigSnippet>, std::optional<Rule>)>;

/// The rule put into the active list: in place of the rule with its id, else
/// first. The enable flag and the other list stay.
OverrideData withRule(const OverrideData& data, const Rule& rule);

/// Shows the dialog and puts what it returns into the editor's state.
QCoro::Task<> handleAddOrUpdate(ProfileOverrideState& state, std::optional<Rule> rule, AddRuleDialog dialog);

} // namespace kestivo
