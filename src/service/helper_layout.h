#pragma once

// Where the installed helper lives; shared by the installer mode and the
// application's helper client. Paths are relative to the installation
// prefix, which is "/" outside tests.

namespace kestivo::helper {

inline constexpr auto kServiceName = "zuviHelperService";
inline constexpr auto kUnitName = "zuviHelperService.service";
inline constexpr auto kSocketUnitName = "zuviHelperService.socket";
/// Root-owned directory holding the installed helper and core.
inline constexpr auto kInstallDir = "/usr/local/lib/zuviHelperService";
/// Root-only (0700) directory holding the service's key file (0600).
inline constexpr auto kKeyDir = "/etc/zuviHelperService";
inline constexpr auto kKeyFileName = "helper.auth";
inline constexpr auto kUnitDir = "/etc/systemd/system";
inline constexpr auto kHelperExecutableName = "zuvi-helper-service";
inline constexpr auto kCoreExecutableName = "ZuviCore";

/// The installer modes of the helper executable, run through pkexec:
///   zuvi-helper-service --install-helper --key-file <file> --port <port> [--prefix <dir>]
///   zuvi-helper-service --launch-helper --key-file <file> --port <port> [--prefix <dir>]
///   zuvi-helper-service --uninstall-helper [--prefix <dir>]
inline constexpr auto kInstallMode = "--install-helper";
/// Without a service manager: install the files and start the helper by hand.
inline constexpr auto kLaunchMode = "--launch-helper";
inline constexpr auto kUninstallMode = "--uninstall-helper";

} // namespace kestivo::helper
