#pragma once

// For a catch block that goes on after a failure: the failure is not lost,
// it is logged with its tag and cause.
//
//   } catch (...) {
//       logIgnoredFailure(u"prefs.read");   // goes on with the default
//   }
//
// Called outside a catch block it logs nothing. An owner's end (OwnerGone) is
// not a failure to go on after: it is thrown on, so that a coroutine whose
// owner is gone keeps unwinding.

#include <QStringView>

namespace kestivo {

/// Logs "[tag] ignored failure: <cause>" for the exception being handled;
/// rethrows it when it is OwnerGone.
void logIgnoredFailure(QStringView tag);

} // namespace kestivo
