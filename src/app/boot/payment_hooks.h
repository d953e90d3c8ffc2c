#pragma once

// The payment services' neighbours: the notifier's error toast, and the
// waiting overlay's panel calls and the session refresh after a payment.
// The payment pages then reach boardPaymentProvider through the holders,
// PaymentWaitingManager::instance(), PaymentResultLauncher::instance() and
// PaymentMethodSelector::show.

#include "common/late_hook.h"
#include "common/reactive.h"

namespace kestivo {

class HolderContainer;

/// Fills them for the life of the returned registrations.
[[nodiscard]] HookRegistrations installPaymentServices(HolderContainer& holders);
/// A session that ends takes the waiting overlay and the QR dialog with it:
/// the order they wait for is the signed-out account's.
reactive::Subscription paymentWaitEndsWithSession(HolderContainer& holders);

} // namespace kestivo
