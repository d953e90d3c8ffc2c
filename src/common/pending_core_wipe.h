#pragma once

// Core files ("running_config.yaml", "cache.db") whose deletion failed are
// listed in ".pending_core_wipe" in the home directory; the next launch of
// the core deletes them first.

#include <QString>

namespace kestivo {

/// Deletes the listed files; names whose deletion fails stay listed, and
/// the list goes away once it is empty. Never fails.
void wipePendingCoreFiles(const QString& homeDir);

} // namespace kestivo
