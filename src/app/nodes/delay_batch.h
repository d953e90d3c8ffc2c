#pragma once

// A delay test of many nodes against the core: each node shows "testing"
// and then its result in the delay data, with a bounded number of tests
// running at once so that a large list does not flood the core.

#include <QStringList>

#include <QCoro/QCoroTask>

namespace kestivo {

class AppController;

/// Tests each name once (duplicates dropped) against the real test address;
/// ends when every result is in. Never fails: a failed test records -1.
QCoro::Task<> testDelays(AppController& controller, QStringList names, int parallel = 16);

} // namespace kestivo
