#pragma once

// Reading the core's output: lines of its standard output are kept only when
// they look like warnings or errors, every line of its standard error is
// kept; kept lines go to the helper log.

#include <QByteArray>
#include <QString>

#include <functional>

namespace kestivo::helper {

/// Whether a line of the core's standard output is worth keeping.
bool keepCoreOutputLine(const QString& line);

/// Longest line handed on; a longer one arrives in pieces of at most this.
constexpr qsizetype kMaxLineBytes = 8 * 1024;

/// Reads fd to its end in 8 KiB blocks and hands every line (without its
/// line end) to sink; stops at a read error. From the first line that is not
/// valid UTF-8 on, lines are drained without being kept. Closes fd.
void readLines(int fd, const std::function<void(const QString&)>& sink);

} // namespace kestivo::helper
