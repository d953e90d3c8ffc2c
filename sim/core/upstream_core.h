#pragma once

#include "json_text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestivo::zuvicore {

/// A pseudo-provider of the upstream core: "default" over the document's
/// nodes, or one named after a group that lists proxies, over that list.
struct CompatibleProvider {
    QString name;
    QStringList members;
    QString testUrl;

    Json toJson(const Json& proxyList) const;
};

/// Where the upstream Clash-compatible core (the one a Linux user installs)
/// is stricter or answers otherwise than this core. The strict mode
/// (--upstream) applies these, so that the client is tested against what
/// that core refuses.
class UpstreamCore {
public:
    static constexpr const char* version = "v1.19.0";
    /// What its "-v" line carries after the platform.
    static constexpr const char* build = "with go1.23.4 Sat Dec 14 08:00:00 UTC 2024";
    static constexpr const char* defaultProvider = "default";

    /// Its YAML reader takes printable characters only: a raw C0 control
    /// other than tab and line ends, DEL, a C1 control other than NEL, U+FFFE
    /// or U+FFFF anywhere in the text refuses the whole document (escaped
    /// forms inside double quotes are text). Throws ConfigError.
    static void checkText(const QByteArray& text);
    /// The TUN stack, node types and group types it knows; throws
    /// ConfigError for the first one it refuses.
    static void checkDocument(const Json& document);
    /// Decodes a PATCH /configs body into its fixed schema: keys outside it
    /// (and null values) are dropped; false when a value does not decode
    /// ("Body invalid", nothing applied).
    static bool decodePatch(Json& changes);
    /// The pseudo-providers it lists beside the real ones.
    static QList<CompatibleProvider> compatibleProviders(const Json& proxies, const Json& groups);
};

} // namespace kestivo::zuvicore
