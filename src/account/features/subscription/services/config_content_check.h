#pragma once

// Whether a downloaded configuration holds at least one real node. The
// configuration pipeline owns the reader that can tell (it sits above this
// layer) and installs it at start-up; until then every body is refused, so
// that nothing unchecked replaces a stored profile.

#include <QString>

#include <functional>

namespace kestivo::account {

class ConfigContentCheck {
public:
    using Check = std::function<bool(const QString& text)>;

    static void install(Check check);
    static bool hasRealNodes(const QString& text);
};

} // namespace kestivo::account
