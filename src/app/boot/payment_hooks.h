#pragma once

// The payment services' neighbours: the notifier's error toast, and the
// waiting overlay's panel calls and the session refresh after a payment.
// The payment pages then reach boardPaymentProvider through the holders,
// PaymentWaitingManager::instance(), PaymentResultLauncher::instance() and
// PaymentMethodSelector::show.

namespace kestivo {

class HolderContainer;

void installPaymentServices(HolderContainer& holders);
/// Empties what installPaymentServices filled.
void clearPaymentServices();

} // namespace kestivo
