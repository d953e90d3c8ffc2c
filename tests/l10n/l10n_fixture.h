#pragma once

#include "l10n/intl.h"

#include <gtest/gtest.h>

namespace kestivo::test {

/// Every test starts from the lookup state of a fresh process: nothing loaded.
class FreshLocalization : public ::testing::Test {
protected:
    void SetUp() override { Intl::instance().reset(); }
    void TearDown() override { Intl::instance().reset(); }
};

} // namespace kestivo::test
