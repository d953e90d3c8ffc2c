#pragma once

// The core's final document for one launch: the per-launch controller
// address, local socket and secret, the TUN settings, DNS resolvers the core
// needs, and node names that are unique and not reserved by the core.

#include "common/json.h"

#include <QString>

#include <optional>

namespace kestivo {

class MihomoConfigBuilder {
public:
    /// The document completed for a launch. Takes its own copy: the caller's
    /// document is never changed. socketPath is the controller's Unix socket
    /// (none: no local-socket controller).
    static Json build(Json document, const std::optional<QString>& socketPath, int controllerPort,
                      const QString& secret, bool tunOn, bool helperMode);

    /// Renames nodes whose name is reserved or already taken ("A (2)") and
    /// lets the groups that listed a repeated name list every node of it.
    static void uniqueProxyNames(Json& document);

    /// 24 characters of [a-zA-Z0-9] from a cryptographically secure source.
    static QString randomSecret();

    /// Writes the JSON text of the document for the core: owner-only file
    /// (it holds the controller secret and node credentials) in an
    /// owner-only directory, replaced atomically. The text goes to the file
    /// as it is made, never held whole. False on failure.
    static bool writeRunningConfig(const QString& path, const Json& config);
};

} // namespace kestivo
