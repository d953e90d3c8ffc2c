#pragma once

namespace kestivo::helper {

/// The program: the installer modes, or the helper service. Run by the
/// service manager (INVOCATION_ID set) it also stops the core on SIGTERM and
/// when a user logs off; run by hand it serves only as root.
int helperMain(int argc, char* argv[]);

} // namespace kestivo::helper
