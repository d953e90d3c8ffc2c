#pragma once

// The edit of the core configuration that gives the client its own way out:
// earlier internal entries are removed, then up to four fallback nodes from
// the remote configuration (with a url-test group over two or more) and the
// password-protected loopback SOCKS listener are added, or the listener is
// bound to the user's main group when there are no fallback nodes. Nothing is
// added when the listener's port collides with one of the document's own.

#include "common/api_fallback.h"
#include "common/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::account {

class ApiFallbackInjector {
public:
    static constexpr int kMaxNodes = 4;
    /// Health checks of the selection group.
    static constexpr const char* kCheckUrl = "https://www.gstatic.com/generate_204";

    /// nodeText: none while the remote configuration is not ready, empty when
    /// it has no fallback nodes. True when fallback nodes and the listener
    /// were added, or, for an empty text, the listener was bound to the main
    /// group. The inbound's active port becomes the port of the listener the
    /// configuration carries, none when it carries none.
    static bool apply(Json& config, const std::optional<QString>& nodeText, const InboundCredentials& credentials);
    static bool needsRegenerate(const std::optional<QString>& lastApplied, const std::optional<QString>& current);
    /// The top-level flow-style mappings of a YAML text.
    static QStringList splitNodes(const QString& text);
    static std::optional<QString> userMainGroup(const Json& config);
    /// The ports the document uses itself, the client's listener left out.
    static QSet<int> usedPortsExcludingOurs(const Json& config);

private:
    static bool applyInner(Json& config, const std::optional<QString>& nodeText, const InboundCredentials& credentials);
    static void stripOurs(Json& config);
    static bool hasOurs(const Json& config);
    static std::optional<int> ourListenerPort(const Json& config);
    static bool bindToUserNodes(Json& config, const InboundCredentials& credentials);
    static Json listenerEntry(const QString& target, const InboundCredentials& credentials);
};

} // namespace kestivo::account
