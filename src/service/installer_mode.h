#pragma once

// The helper executable's installer modes, run as root through pkexec with a
// fixed argument list: install copies the helper and the core into a
// root-owned directory, the key into a root-only directory, writes and
// starts the systemd unit; launch does the same without a service manager
// and starts the helper by hand; uninstall takes all of it away again.

#include <QStringList>

#include <optional>

namespace kestivo::helper {

enum class InstallerMode { Install, Launch, Uninstall };

std::optional<InstallerMode> installerModeOf(const QStringList& arguments);

/// Exit status: 0 done, 1 not root, 2 bad arguments, 3 files could not be
/// installed, 4 the helper did not start (the service manager did not start
/// the service, or the launched helper does not answer).
int runInstallerMode(InstallerMode mode, const QStringList& arguments);

/// The service unit's text for the given installed paths.
QString helperUnitText(const QString& helperPath, const QString& keyPath, quint16 port);
/// The socket unit's text: root binds the helper's port and hands it over.
QString helperSocketUnitText(quint16 port);

/// Whether a unit listening on the helper port is a helper left by another
/// build: its name ends with ".helper" or "helperservice" and is not ours.
bool isStaleHelperUnit(const QString& unitName);

} // namespace kestivo::helper
