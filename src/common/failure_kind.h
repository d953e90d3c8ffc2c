#pragma once

// What went wrong below a failure's text, for failures whose source knows it
// (a transport that timed out, a connection that was refused). The error
// humaniser words such a failure by its kind, in the interface language,
// whatever language its text is in.

#include <optional>

namespace kestivo {

enum class FailureKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    connectionRefused,
    connectionReset,
    hostNotFound,
    /// No route, no network, a proxy that failed: the peer was not reached.
    connectionFailed,
    tlsFailure,
};

/// Mixed into an exception whose source knows its kind.
class KindedFailure {
public:
    virtual ~KindedFailure() = default;
    /// None when the source could not tell.
    virtual std::optional<FailureKind> failureKind() const noexcept = 0;
};

} // namespace kestivo
