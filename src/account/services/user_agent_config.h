#pragma once

// The User-Agent text of the account layer's own requests (subscription
// downloads, domain racing). It is the application's User-Agent as the
// application state gives it (through the HTTP environment the shell
// installs), with the configuration-source mode's override in its place while
// one is set, and only printable ASCII.

#include "common/enum_traits.h"

#include <QString>

#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(UserAgentScenario, subscription, subscriptionRacing)

class UserAgentConfig {
public:
    /// Every character outside 32..126 becomes "?".
    static QString get(UserAgentScenario scenario);
    /// The application's User-Agent before cleaning: the override, else the
    /// application state's text, else empty.
    static QString applicationUserAgent();

    static void setOverride(const std::optional<QString>& value);
    static std::optional<QString> override();
};

} // namespace kestivo::account
