#pragma once

// What the remote configuration fetches and races with in the running
// program, installed by start-up before BoardConfig is built: subscription
// and panel addresses are raced with the full domain racer (its time-outs,
// trust rules and cancellation), documents are fetched directly with a hedged
// second try through the built-in fallback proxy.

namespace kestivo::account {

void installAccountConfigurationClients();

} // namespace kestivo::account
