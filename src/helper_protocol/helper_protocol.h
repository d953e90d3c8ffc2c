#pragma once

// What the application and the helper service share: the key header, the
// default port, the home proof's name, where the installed helper lives,
// the installer modes, and the two build-time values. Both sides include
// this header; neither includes the other's.
//
// Installed paths are relative to the installation prefix, which is "/"
// outside tests.

#include "helper_build_values.h"

#include <cstdint>

namespace kestivo::helper_protocol {

/// The request header that carries the helper key.
inline constexpr auto kKeyHeader = "x-zuvi-helper";
inline constexpr std::uint16_t kDefaultPort = 47890;
/// The key file in the core's data directory that proves it to the helper.
inline constexpr auto kHomeProofFileName = ".helper_auth";

/// SHA-256 (64 lower-case hex) of the core the helper may run, which /ping
/// answers.
inline constexpr auto kBuiltCoreDigest = KESTIVO_CORE_SHA256;
/// The legacy helper key (64 lower-case hex), or empty: no legacy key.
inline constexpr auto kBuiltDefaultKey = KESTIVO_HELPER_DEFAULT_KEY;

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

} // namespace kestivo::helper_protocol
