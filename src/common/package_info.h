#pragma once

// What the application says about itself on the wire.

#include <QString>

namespace kestivo {

struct PackageInfo {
    QString version;

    /// This build's own information.
    static PackageInfo current();
    /// The default User-Agent: "Zuvi/v" followed by the version.
    QString ua() const;
};

} // namespace kestivo
