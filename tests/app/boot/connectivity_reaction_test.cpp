/*
 * Checks which network changes make the client clear its state: the reaction compares each event's
 * kinds and local address with the previous ones, and counters behind its callbacks show what it
 * did.
 */
#include "app/connectivity/connectivity_reaction.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

// The callbacks hold this, so the recorder must outlive the reaction. The address is read at each
// call, so a test changes it between events.
struct Recorder {
    std::optional<QString> ip = QString("192.168.1.2");
    int cleared = 0;
    int refreshed = 0;
    ConnectivityReaction make()
    {
        return ConnectivityReaction(
            { [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(ip); },
              [this]() -> QCoro::Task<> {
                  ++cleared;
                  co_return;
              },
              [this] { ++refreshed; } });
    }
};

using K = ConnectivityKind;

} // namespace

TEST(ConnectivityReaction, ClearsOnlyWhenKindsOrAddressChange)
{
    Recorder r;
    auto reaction = r.make();
    auto handle = [&](QList<K> kinds) { return await(reaction.handle(kinds)); };
    EXPECT_FALSE(handle({ K::wifi })); // the first event only records
    EXPECT_FALSE(handle({ K::wifi, K::vpn })); // a tunnel coming up is no new network
    EXPECT_FALSE(handle({ K::vpn, K::wifi }));
    EXPECT_TRUE(handle({ K::ethernet }));
    EXPECT_EQ(r.cleared, 1);
    r.ip = QString("10.0.0.5");
    EXPECT_TRUE(handle({ K::ethernet }));
    r.ip.reset();
    EXPECT_TRUE(handle({ K::ethernet })); // a lost address is a change too
    EXPECT_FALSE(handle({ K::ethernet }));
    EXPECT_EQ(r.cleared, 3);
    // Refreshing does not depend on a change: all seven events refresh, while only three clear.
    EXPECT_EQ(r.refreshed, 7);
}

TEST(ConnectivityReaction, OnlyTunnelOrNothingCountsAsItself)
{
    EXPECT_EQ(ConnectivityReaction::usableKinds({ K::vpn }), QSet<K>({ K::vpn }));
    EXPECT_EQ(ConnectivityReaction::usableKinds({ K::none }), QSet<K>({ K::none }));
    // Tunnel and none drop out as soon as a real network is present.
    EXPECT_EQ(ConnectivityReaction::usableKinds({ K::vpn, K::mobile, K::none }), QSet<K>({ K::mobile }));
}

} // namespace kestivo::test
