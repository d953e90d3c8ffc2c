#pragma once

// A rule line taken apart for the rule editor, and put together again.

#include "common/record.h"
#include "enum/enums.h"

#include <QString>

#include <optional>

namespace kestivo {

struct ParsedRule {
    RuleAction ruleAction = RuleAction::DOMAIN;
    /// For every action but RULE-SET.
    std::optional<QString> content;
    /// For every action but SUB-RULE.
    std::optional<QString> ruleTarget;
    /// For RULE-SET.
    std::optional<QString> ruleProvider;
    /// For SUB-RULE.
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;
    KESTIVO_VALUE_RECORD(ParsedRule, KESTIVO_FIELD(ruleAction), KESTIVO_FIELD(content), KESTIVO_FIELD(ruleTarget),
                         KESTIVO_FIELD(ruleProvider), KESTIVO_FIELD(subRule), KESTIVO_FIELD(noResolve),
                         KESTIVO_FIELD(src))

    /// Takes "ACTION,content…,target[,src][,no-resolve]" apart. Parts are split
    /// at every comma; a part that is, trimmed, exactly "src" or "no-resolve"
    /// is a flag and is taken out first. The first remaining part names the
    /// action (DOMAIN when it names none), the last the target (or sub-rule),
    /// and the ones between, joined again, the content (or provider). Never
    /// fails.
    static ParsedRule parseString(const QString& text);

    /// The rule line: keyword, content (or provider; none for MATCH), target
    /// (or sub-rule), then the flags for the actions that take them. An
    /// absent part is written as an empty one.
    QString value() const;
};

} // namespace kestivo
