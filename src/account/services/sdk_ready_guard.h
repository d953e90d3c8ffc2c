#pragma once

// What every account action awaits before it calls the panel client: at once
// when the client is ready, else the panel client provider builds it (or the
// caller joins the build in progress) for at most 10 s. The verdict is the
// client's initialised flag after the wait.

#include <QCoro/QCoroTask>

#include <chrono>
#include <stdexcept>

namespace kestivo::account {

/// A network-class failure: the panel client is not ready.
class SdkNotReadyException : public std::runtime_error {
public:
    SdkNotReadyException()
        : std::runtime_error("SdkNotReadyException: panel SDK not initialized")
    { }
};

struct SdkReadyGuard {
    static inline std::chrono::milliseconds limit { 10000 };
    static inline std::chrono::milliseconds pollInterval { 200 };
};

/// Provider code (sign-in, registration, payment…).
QCoro::Task<> ensureSdkReady();
/// Pages.
QCoro::Task<> ensureSdkReadyFromWidget();
/// Plain services: waits for someone else's build, never starts one.
QCoro::Task<> ensureSdkReadyByPolling();

} // namespace kestivo::account
