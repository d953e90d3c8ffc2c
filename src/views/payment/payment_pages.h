#pragma once

// The routes of the plan list ("plans"), the purchase page ("plan_purchase",
// extra {planId, period}) and the top-up page ("recharge").

namespace kestivo {

class HolderContainer;
class Router;

void registerPaymentPages(Router& router, HolderContainer& holders);

} // namespace kestivo
