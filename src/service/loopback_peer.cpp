#include "service/loopback_peer.h"

#include <QFile>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestivo::helper {

namespace {

/// The kernel's text form of an IPv4 end in /proc/net/tcp.
// About 150 bytes a socket: room for a few hundred thousand sockets.
constexpr qint64 kMaxTableBytes = 64 * 1024 * 1024;

QByteArray procEnd(const sockaddr_in& end)
{
    return QByteArray::number(quint32(end.sin_addr.s_addr), 16).rightJustified(8, '0').toUpper() + ':'
        + QByteArray::number(ntohs(end.sin_port), 16).rightJustified(4, '0').toUpper();
}

} // namespace

std::optional<uid_t> loopbackPeerUidFromTable(const sockaddr_in& peer, const sockaddr_in& local)
{
    const QByteArray wantedLocal = procEnd(peer);
    const QByteArray wantedRemote = procEnd(local);
    // The kernel writes the table in pieces while sockets come and go, so on
    // a busy machine one reading can skip a line: a connection still open is
    // looked for a few times before it counts as unknown.
    for (int reading = 0; reading < 3; ++reading) {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Read to the end, not by the file's size: the kernel reports none,
        // and a table of many thousand sockets comes in many pieces. Bounded,
        // as a machine can hold far more sockets than one connection needs.
        const QByteArray text = table.read(kMaxTableBytes);
        for (const QByteArray& line : text.split('\n')) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 7 && fields[1] == wantedLocal && fields[2] == wantedRemote) {
                bool ok = false;
                const uint uid = fields[7].toUInt(&ok);
                if (ok)
                    return uid_t(uid);
            }
        }
    }
    return std::nullopt;
}

std::optional<uid_t> loopbackPeerUid(const sockaddr_in& peer, const sockaddr_in& local)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No dump flag: the kernel looks up exactly this one socket.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return loopbackPeerUidFromTable(peer, local);
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0) {
        alignas(nlmsghdr) char buffer[8192];
        ssize_t got = -1;
        do {
            got = ::recv(fd, buffer, sizeof buffer, 0);
        } while (got < 0 && errno == EINTR);
        for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer); got > 0 && NLMSG_OK(reply, std::size_t(got));
             reply = NLMSG_NEXT(reply, got)) {
            if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                break;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            if (socket->id.idiag_sport == peer.sin_port && socket->id.idiag_src[0] == peer.sin_addr.s_addr) {
                owner = socket->idiag_uid;
                break;
            }
        }
    }
    ::close(fd);
    return owner ? owner : loopbackPeerUidFromTable(peer, local);
}

std::optional<uid_t> loopbackPeerUid(int descriptor)
{
    sockaddr_in peer {};
    sockaddr_in local {};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0
        || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || peer.sin_family != AF_INET || local.sin_family != AF_INET)
        return std::nullopt;
    return loopbackPeerUid(peer, local);
}

} // namespace kestivo::helper
