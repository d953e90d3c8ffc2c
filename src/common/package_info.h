#pragma once

// The application's package name, version and build number: the log header
// and the crash reporter's release name show them, the User-Agent carries the
// version. The application sets its version as "X.Y.Z+BUILD"
// (QCoreApplication::applicationVersion); tests and the shell may install
// another source.

#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

struct PackageInfo {
    QString packageName;
    QString version;
    QString buildNumber;

    /// This build's own information, as compiled in.
    static PackageInfo current();
    /// The default User-Agent: "Zuvi/v" followed by the version.
    QString ua() const;
};

using PackageInfoSource = std::function<std::optional<PackageInfo>()>;

/// The installed source's answer; by default read from the application
/// object. None when the information cannot be read.
std::optional<PackageInfo> packageInfo();
/// Installs another source (an empty function restores the default).
void setPackageInfoSource(PackageInfoSource source);

} // namespace kestivo
