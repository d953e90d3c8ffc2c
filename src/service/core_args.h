#pragma once

// Validation of the core's command line in a start request: only "-d <home>"
// and "-f <config>" pairs, the home proven by its .helper_auth key file, the
// configuration strictly inside the home, no "..", no symbolic links.
//
// Every component is opened (O_PATH, never following a link) while it is
// checked, and the core is started from those descriptors: a user who swaps
// a component of the home after the check cannot redirect the core.

#include "service/helper_settings.h"
#include "service/unique_fd.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace kestivo::helper {

/// Where the core finds its checked home and configuration: these
/// descriptors, named by their /proc/self/fd paths in its arguments.
inline constexpr int kCoreHomeFd = 3;
inline constexpr int kCoreConfigFd = 4;

struct CheckedPath {
    QString path; ///< canonical: absolute, no link, no "." or ".."
    UniqueFd fd; ///< O_PATH descriptor of what was checked
    QString error; ///< empty on success

    bool ok() const { return error.isEmpty(); }
};

struct ValidatedArgs {
    QString error; ///< empty on success
    CheckedPath home; ///< -d
    CheckedPath config; ///< -f
    /// The arguments as sent, in their order, with the descriptor paths of
    /// kCoreHomeFd and kCoreConfigFd in place of the values.
    QStringList launchArgs;

    bool ok() const { return error.isEmpty(); }
};

ValidatedArgs validateCoreArgs(const std::optional<QStringList>& args, const HelperSettings& settings);

/// Opens an absolute path without "..", none of whose components is a
/// symbolic link, one component at a time; or the refusal text in error.
CheckedPath safeCanonicalPath(const QString& label, const QString& path);

CheckedPath checkDataDir(const QString& dir, const QString& key);

/// The checked home must belong to the user who asked for the core: the
/// core runs as the home's owner, so a key that leaked into another user's
/// directory must not let one user start a core as another. Empty when it
/// does, else the refusal text.
QString checkHomeOwner(const CheckedPath& home, std::optional<uid_t> requester);
CheckedPath checkConfigFile(const CheckedPath& dir, const QString& file);

} // namespace kestivo::helper
