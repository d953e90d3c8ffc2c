#pragma once

// Work that must not hold up the UI thread: decoding a large reply, writing a
// file.

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

/// Runs fn on a pool thread and resumes the caller on the UI thread, under
/// the flow context it had. An exception of fn reaches the caller.
QCoro::Task<> runOffThread(std::function<void()> fn);

} // namespace kestivo
