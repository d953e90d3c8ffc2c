#pragma once

// Re-downloading the subscription right before a connect failed for a
// network reason; the connect ends with a network toast.

#include <QString>

#include <exception>
#include <stdexcept>

namespace kestivo {

class SubscriptionRefreshFailed : public std::runtime_error {
public:
    explicit SubscriptionRefreshFailed(std::exception_ptr cause);
    const std::exception_ptr& cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

/// Whether an error of a subscription download is a network failure: a
/// socket, time-out, TLS or HTTP transport error, or a text naming one.
bool isSubscriptionNetworkFailure(const std::exception_ptr& error);

} // namespace kestivo
