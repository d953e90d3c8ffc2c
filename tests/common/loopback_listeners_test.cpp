#include "common/loopback_listeners.h"

#include <gtest/gtest.h>

namespace kestivo {
namespace {

TEST(LoopbackListeners, CountsEveryListenerThatTakesLoopbackConnections)
{
    // Port 0x1F90 (8080): loopback, any address, IPv4-mapped loopback and the
    // IPv6 any address take the connection; another address, another port, a
    // connected socket and IPv6 loopback do not.
    const QByteArray tcp4
        = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
          "timeout inode\n"
          "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 11 1 x\n"
          "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 12 1 x\n"
          "   2: 0200007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 13 1 x\n"
          "   3: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 14 1 x\n"
          "   4: 0100007F:1F90 0100007F:A858 01 00000000:00000000 00:00000000 00000000 0 0 15 1 x\n";
    const QByteArray tcp6 = "  sl  local_address                         remote_address                        st "
                            "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                            "   0: 0000000000000000FFFF00000100007F:1F90 00000000000000000000000000000000:0000 0A "
                            "00000000:00000000 00:00000000 00000000 0 0 21 1 x\n"
                            "   1: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
                            "00000000:00000000 00:00000000 00000000 0 0 22 1 x\n"
                            "   2: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
                            "00000000:00000000 00:00000000 00000000 0 0 23 1 x\n";
    const QList<LoopbackListener> listeners = loopbackListenersIn(tcp4, tcp6, 8080);
    QList<quint64> inodes;
    for (const LoopbackListener& listener : listeners)
        inodes.append(listener.inode);
    EXPECT_EQ(inodes, (QList<quint64> { 11, 12, 21, 22 }));
    EXPECT_EQ(listeners.first().uid, uid_t(1000));
    EXPECT_TRUE(loopbackListenersIn("garbage\n: : :\n", "", 8080).isEmpty());
}

} // namespace
} // namespace kestivo
