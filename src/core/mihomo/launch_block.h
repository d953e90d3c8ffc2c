#pragma once

// Why the system refused to start the core: the operating-system error
// number carried in a launch failure text as " [os_error=<n>]", and the
// class it stands for.

#include <QString>

#include <optional>

namespace kestivo {

enum class SmartAppControlState { on, off, evaluation, unknown };

/// "[os_error=" + code + "]".
QString osErrorMarker(int code);
/// The number of the first "[os_error=<n>]" in the text, if any.
std::optional<int> launchOsErrorOf(const std::optional<QString>& text);
/// The class of an error number of a failed process start (errno here):
/// "core_file_missing" (ENOENT, ENOTDIR), "permission_denied" (EACCES,
/// EPERM), "core_exec_bad_format" (ENOEXEC); absent for any other.
std::optional<QString> launchOsErrorClass(std::optional<int> code);
/// This platform has no application-control policy to read: always unknown.
SmartAppControlState readSmartAppControlState();
QString smartAppControlStateName(SmartAppControlState state);

} // namespace kestivo
