#pragma once

// The directory that holds the application's own files of this user (key
// files and the like): the platform's application data directory, unless
// start-up or a test points it elsewhere.

#include <QString>

namespace kestivo {

QString appHomeDir();
void setAppHomeDir(const QString& path);

/// Creates the directory (and its parents) and makes it owner-only (0700).
/// Returns false when it cannot be created.
bool ensurePrivateDir(const QString& path);

} // namespace kestivo
