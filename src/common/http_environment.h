#pragma once

// What the application's HTTP helpers read of the application state, which
// the application shell holds: whether the core is connected, its mixed port
// and the User-Agent text. The shell installs its readers at start-up; until
// then the application counts as not connected and has no User-Agent.

#include <QString>

#include <functional>

namespace kestivo {

struct HttpEnvironment {
    /// True while the core runs (the application state has a run time).
    std::function<bool()> isConnected;
    /// The mixed port of the current configuration's core patch.
    std::function<int()> mixedPort;
    /// The User-Agent text; may throw when it cannot be read.
    std::function<QString()> userAgent;

    static const HttpEnvironment& current();
    static void install(HttpEnvironment environment);
};

} // namespace kestivo
