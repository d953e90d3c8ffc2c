/*
 * Puts a rule into an override by id and applies the dialog's answer to the editor's state through
 * that same function.
 */
#include "app/profiles/override_rule_edit.h"

#include "state/holders/state_selectors.h"

namespace kestivo {

OverrideData withRule(const OverrideData& data, const Rule& rule)
{
    return data.copyWith([&](OverrideData& d) {
        d.rule = d.rule.updateRules([&](const QList<Rule>& rules) {
            QList<Rule> next = rules;
            const auto it = std::find_if(next.begin(), next.end(), [&](const Rule& r) { return r.id == rule.id; });
            // With ids 1, 2, 3, a rule with id 2 replaces the second entry, while id 9 gives 9, 1,
            // 2, 3.
            if (it == next.end())
                next.prepend(rule);
            else
                *it = rule;
            return next;
        });
    });
}

QCoro::Task<> handleAddOrUpdate(ProfileOverrideState& state, std::optional<Rule> rule, AddRuleDialog dialog)
{
    if (!dialog)
        co_return;
    const std::optional<ClashConfigSnippet> snippet = state.state().snippet;
    const std::optional<Rule> answer = co_await dialog(snippet, rule);
    if (!answer)
        co_return;
    const Rule result = *answer;
    // The override is read from the model here, after the dialog closed, so edits made while it
    // was open are kept. A profile without an override starts from a default one.
    state.updateState([&result](const ProfileOverrideStateModel& model) {
        return model.copyWith([&result](ProfileOverrideStateModel& m) {
            m.overrideData = withRule(m.overrideData.value_or(OverrideData {}), result);
        });
    });
}

} // namespace kestivo
