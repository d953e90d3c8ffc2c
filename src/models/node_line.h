#pragma once

// A node line: an entry host that replaces the servers of the subscription's
// nodes. The remote configuration lists the lines on offer ("node_lines") and
// the names of nodes a line never rewrites ("node_line_keep").

#include "common/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

struct NodeLine {
    QString name;
    QString host;

    /// None unless the value is a map with a name and a valid line host; the
    /// name is cut to 32 code points, the host lower-cased.
    static std::optional<NodeLine> fromJson(const Json& value);
    /// None for none, empty or malformed text, or an invalid line.
    static std::optional<NodeLine> decode(const std::optional<QString>& text);
    /// {"name": name, "host": host}
    Json toJson() const;
    QString encode() const;
    bool operator==(const NodeLine&) const = default;
    /// "NodeLine(name → host)"
    QString toString() const;
};

/// Dotted-quad IPv4 without leading zeros, or IPv6 without a zone (an
/// embedded IPv4 tail must be a valid IPv4 text).
bool isIpLiteral(const QString& text);
/// An IPv4 or IPv6 literal, or a lower-case domain name.
bool isValidLineHost(const QString& host);

/// At most 20 valid lines, the first of each host; empty unless a list.
QList<NodeLine> parseNodeLines(const Json& value);
/// At most 20 distinct keep patterns (lower case, "=" for an exact name);
/// empty unless a list.
QStringList parseNodeLineKeep(const Json& value);

} // namespace kestivo
