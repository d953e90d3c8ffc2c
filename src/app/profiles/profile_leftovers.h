#pragma once

// What a run that ended in its middle leaves among the profile bodies: the
// copy an update keeps while it runs ("<body>.bak"), a body's write cut short
// before its rename ("<body>.<time>.<n>.tmp") and bodies no profile names (an
// import stopped between writing its body and recording the profile, a
// removal cut short). Nothing reads either again, and both hold a
// subscription's nodes: the next start removes them.

#include <QSet>
#include <QString>

namespace kestivo {

struct ProfileLeftovers {
    int backups = 0;
    int unfinishedWrites = 0;
    int unnamedBodies = 0;
};

/// Removes the update backups and unfinished writes in `profilesDir` and,
/// when `sweepUnnamed`, the bodies whose id is not in `namedIds`. Only regular
/// files directly in the folder, named exactly so (in this case), are
/// touched; links and the providers' folders are left alone.
ProfileLeftovers removeProfileLeftovers(const QString& profilesDir, const QSet<QString>& namedIds, bool sweepUnnamed);

} // namespace kestivo
