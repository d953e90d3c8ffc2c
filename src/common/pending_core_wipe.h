#pragma once

// Core files ("running_config.yaml", "cache.db") whose deletion failed are
// listed in ".pending_core_wipe" in the home directory; the next launch of
// the core deletes them first.

#include <QString>

namespace kestivo {

/// Deletes the listed files; names whose deletion fails stay listed, and
/// the list goes away once it is empty. Never fails.
void wipePendingCoreFiles(const QString& homeDir);

/// Lists one of the two core file names for the next launch to delete; a
/// name already listed, or any other name, leaves the list as it is. Never
/// fails.
void markPendingCoreFileWipe(const QString& homeDir, const QString& fileName);

} // namespace kestivo
