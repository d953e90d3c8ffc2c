#pragma once

// The user's own rules (a profile's override rules): each is read against
// the core's rule syntax and the document's outbounds, rule sets and
// sub-rules before it goes in, because one bad rule makes the core refuse
// the whole document.

#include "common/config_document.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestivo {

struct RuleContext {
    doc::NameSet routingTargets;
    doc::NameSet ruleSets;
    doc::NameSet subRules;

    static RuleContext of(const Json& config);
};

/// What is wrong with the rule, or nothing.
std::optional<QString> customRuleProblem(const QString& rule, const RuleContext& context);

/// The rules that pass, unchanged and in order; onDrop(rule, problem) for
/// each one that does not.
QStringList sanitizeCustomRules(const QStringList& rules, const RuleContext& context,
                                const std::function<void(const QString&, const QString&)>& onDrop);

/// Puts the passing rules in front of the document's rules.
void injectCustomRules(Json& config, const QStringList& rules, const LogFn& log);

/// The pattern with the regular-expression constructs of the core's dialect
/// that the local engine lacks rewritten, for a validity check only.
QString netRegexToLocal(const QString& pattern);

} // namespace kestivo
