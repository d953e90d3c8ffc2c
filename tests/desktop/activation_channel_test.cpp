// The single-instance socket under a flood of raw connections: silent peers
// hold only a few places, the rest are turned away at once unheard, and a
// freed place serves the next start.

#include "desktop/activation_channel.h"
#include "support/async_test.h"

#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

TEST(ActivationServer, SilentPeersHoldOnlyAFewPlacesAndTheRestAreTurnedAway)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("activation");
    ActivationServer server;
    ASSERT_TRUE(server.listen(path));
    QStringList heard;
    QObject::connect(&server, &ActivationServer::activated, [&](const QString& link) { heard.append(link); });

    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 64; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(path);
    }
    const auto connected = [&] {
        return std::count_if(silent.begin(), silent.end(),
                             [](const auto& s) { return s->state() == QLocalSocket::ConnectedState; });
    };
    // Those past the places are cut off at once, long before the 5 s a
    // silent peer may take for its line.
    ASSERT_TRUE(waitUntil([&] { return connected() == ActivationServer::kMaxPeers; }, 3s));
    spin(200ms);
    EXPECT_EQ(connected(), ActivationServer::kMaxPeers);

    // While every place is held, even a proper line is not heard.
    QLocalSocket late;
    late.connectToServer(path);
    ASSERT_TRUE(late.waitForConnected(3000));
    late.write("zuvi://install-config?url=late\n");
    ASSERT_TRUE(waitUntil([&] { return late.state() == QLocalSocket::UnconnectedState; }, 3s));

    // A silent peer that leaves frees its place for the next start.
    const auto holder = std::find_if(silent.begin(), silent.end(),
                                     [](const auto& s) { return s->state() == QLocalSocket::ConnectedState; });
    ASSERT_NE(holder, silent.end());
    (*holder)->abort();
    spin(100ms);
    EXPECT_TRUE(await(ActivationClient::send(path, QStringLiteral("zuvi://install-config?url=next"))));
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QStringList { "zuvi://install-config?url=next" });
}

} // namespace
