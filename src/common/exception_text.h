#pragma once

#include <QString>

#include <exception>

namespace kestivo {

/// The message a failure carries, for logs: what() of a standard exception,
/// "unknown error" for anything else. Not for the user (see humanizeError).
QString exceptionText(const std::exception_ptr& error);

} // namespace kestivo
