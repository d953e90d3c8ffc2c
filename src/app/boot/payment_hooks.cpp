/*
 * Gives the payment services the functions they call out through, and closes their waiting UI once
 * the session is lost. The session is looked up in the holders, which the refresh function keeps
 * by reference, so they must outlive the registrations.
 */
#include "app/boot/payment_hooks.h"

#include "account/session/board_user_auth_provider.h"
#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "payment/board_payment_notifier.h"
#include "ui/zuvi_toast.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/payment_waiting_manager.h"

namespace kestivo {

HookRegistrations installPaymentServices(HolderContainer& holders)
{
    payment::BoardPaymentSetup setup;
    setup.errorToast = [](const QString& text) { ZuviToast::error(text); };
    payment::setBoardPaymentSetup(std::move(setup));
    PaymentWaitingDeps deps;
    // Detached, so the caller of the hook goes on at once and gets no result of the refresh.
    deps.refreshAfterPayment
        = [&holders] { detachTask(holders.get(account::boardUserAuthProvider).refreshSubscriptionInfoAfterPayment()); };
    PaymentWaitingManager::instance()->setDeps(std::move(deps));
    HookRegistrations registrations;
    // The overlay is hidden while its dependencies are still set, and these are emptied
    // afterwards.
    registrations.push_back(HookRegistration::undoing([] {
        PaymentWaitingManager::instance()->hide();
        PaymentWaitingManager::instance()->setDeps({});
        payment::setBoardPaymentSetup({});
    }));
    return registrations;
}

reactive::Subscription paymentWaitEndsWithSession(HolderContainer& holders)
{
    return reactive::watch(holders.get(account::boardUserAuthProvider).node(),
                           [](const account::UserAuthState& before, const account::UserAuthState& next) {
                               // Only the step from signed in to signed out passes. True to true,
                               // as when other account data changes, and false to true both return
                               // here.
                               if (!before.isAuthenticated || next.isAuthenticated)
                                   return;
                               PaymentResultLauncher::instance().closeQrDialog();
                               PaymentWaitingManager::instance()->hide();
                           });
}

} // namespace kestivo
