#pragma once

// Digests that tell whether what the core would run has changed: the
// fingerprint of a setup (document, TUN switch, IPv6 wish; independent of map
// key order), and a profile's content signature that ignores nodes which only
// repeat another node under another name (panels' plan-information entries).

#include "common/json.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestivo {

/// 64 lower-case hexadecimal digits (SHA-256 of the canonical compact JSON of
/// {"config", "ipv6", "tun"}, every map's keys sorted; no IPv6 intent is null).
QString configFingerprint(const Json& config, std::optional<bool> ipv6Intent, bool tunOn);
/// The fingerprint of the document with the top-level keys of overrides
/// laid over it, without copying the document.
QString configFingerprint(const Json& config, const Json& overrides, std::optional<bool> ipv6Intent, bool tunOn);

/// The canonical compact JSON text that configFingerprint hashes.
std::string canonicalJsonText(const Json& value);

/// Compact JSON of the profile without its clone nodes (and without them in
/// the groups' member lists), or nothing when the text is not a YAML mapping.
std::optional<std::string> profileContentSignature(std::string_view profileYaml);

/// Of every set of nodes identical but for their names, all but the last, in
/// order of first appearance. The panel-fallback entries never count.
std::vector<std::string> cloneNodeNames(const Json& proxies);

} // namespace kestivo
