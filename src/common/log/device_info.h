#pragma once

// What the log header says about the machine. Both read files (os-release),
// so the log sink calls them off the UI thread.

#include <QString>

namespace kestivo {

/// The operating system's version text ("Debian GNU/Linux 12 (bookworm)").
QString osVersionLabel();
/// "<OS product name> run=<os>_<architecture>", with "|" replaced and white
/// space collapsed; the product name is left out when empty.
QString deviceSummary();

} // namespace kestivo
