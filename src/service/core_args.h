#pragma once

// Validation of the core's command line in a start request: only "-d <home>"
// and "-f <config>" pairs, the home proven by its .helper_auth key file, the
// configuration strictly inside the home, no "..", no symbolic links.

#include "service/helper_settings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo::helper {

struct ValidatedArgs {
    QString error; ///< empty on success
    QString home; ///< canonical -d
    QString config; ///< canonical -f
    /// The arguments as sent, in their order, with the canonical paths in
    /// place of the values: what the core is launched with, so that a link
    /// swapped in after the check cannot redirect it.
    QStringList launchArgs;

    bool ok() const { return error.isEmpty(); }
};

ValidatedArgs validateCoreArgs(const std::optional<QStringList>& args, const HelperSettings& settings);

/// The canonical form of an absolute path without "..", none of whose
/// components is a symbolic link; or the refusal text in error.
CanonicalPath safeCanonicalPath(const QString& label, const QString& path);

CanonicalPath checkDataDir(const QString& dir, const QString& key);
CanonicalPath checkConfigFile(const QString& canonicalDir, const QString& file);

} // namespace kestivo::helper
