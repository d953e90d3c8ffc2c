#pragma once

// The unwinding of a coroutine whose owner is gone (see owner_token.h).

#include <exception>

namespace kestivo {

/// Thrown by an owned await resumed after its owner ended. Not a
/// std::exception, so that a step's catch of its own failures lets it pass.
struct OwnerGone { };

/// Whether the error is an owner's end rather than a failure.
inline bool isOwnerGone(const std::exception_ptr& error) noexcept
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const OwnerGone&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace kestivo
