#pragma once

#include "json_text.h"

#include <QHostAddress>
#include <QString>

namespace kestivo::zuvicore {

struct RuleMatch {
    QString rule; // the core's name of the rule kind, e.g. "DomainSuffix"
    QString payload;
    QString target;
};

/// Picks the first rule of the document's list that a destination matches.
/// Rule kinds this core cannot evaluate (geo data, processes, rule sets)
/// never match.
class RuleMatcher {
public:
    static RuleMatch match(const Json& rules, const QString& host, const QHostAddress& address, quint16 port);
    /// The reply of GET /rules.
    static Json rulesJson(const Json& rules);
};

} // namespace kestivo::zuvicore
