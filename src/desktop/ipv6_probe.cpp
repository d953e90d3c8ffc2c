/*
 * Judges the machine's network and, on one condition, switches a setting. Ipv6Probe decides from
 * the interface addresses and turns to the route probe only when they cannot be listed.
 * Ipv6AutoEnable searches a profile for IPv6 servers and runs the installed hook if the stored
 * flags allow it. hasPhysicalNetwork lets a read of the connection kinds race a timer. Failed
 * probes become answers: no for IPv6, yes for a physical network.
 */
#include "desktop/ipv6_probe.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/exception_text.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"
#include "state/preferences.h"

#include <algorithm>
#include <cstring>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestivo {

namespace {

constexpr std::chrono::seconds kConnectivityLimit { 3 };

// Wraps the plain sysfs read as a task so that it fits the same parameter as a reader given by the
// caller.
QCoro::Task<QList<ConnectivityKind>> sysfsKinds()
{
    co_return connectivityKindsFromSysfs();
}

} // namespace

Ipv6Probe::Ipv6Probe(AddressLister lister, std::function<QCoro::Task<bool>()> routeProbe)
    : m_lister(lister ? std::move(lister) : AddressLister(&Ipv6Probe::interfaceIpv6Addresses))
    , m_routeProbe(routeProbe ? std::move(routeProbe) : std::function<QCoro::Task<bool>()>(&hasRouteToGlobalIpv6))
{ }

std::optional<QList<QHostAddress>> Ipv6Probe::interfaceIpv6Addresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    QList<QHostAddress> addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested first. Link-local
        // and loopback addresses are kept here; hasGlobalUnicast sorts them out.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET6)
            addresses.append(QHostAddress(entry->ifa_addr));
    }
    freeifaddrs(list);
    // An empty list is a real answer, no IPv6, unlike none, which sends hasUsableIpv6 on to the
    // route probe.
    return addresses;
}

bool Ipv6Probe::hasGlobalUnicast(const QList<QHostAddress>& addresses)
{
    return std::any_of(addresses.cbegin(), addresses.cend(), [](const QHostAddress& address) {
        if (address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        const quint8 first = address.toIPv6Address()[0];
        // A /3 fixes the top three bits, here 001, so the first byte runs from 0x20 to 0x3F.
        // 2001:db8::1 starts with 0x20 and passes; fe80::1 starts with 0xFE and fails.
        return first >= 0x20 && first <= 0x3F;
    });
}

QCoro::Task<bool> Ipv6Probe::hasRouteToGlobalIpv6()
{
    // No answer is awaited: a kernel without an IPv6 route refuses the send.
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        co_return false;
    bool sent = false;
    const int one = 1;
    // A hop limit of 1 keeps the datagram from passing beyond the first router.
    const int ttl = 1;
    sockaddr_in6 any {};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    // The chain stops at the first failure, which skips the send and leaves the answer false; the
    // socket is closed either way. Port 0 in the bound address lets the kernel choose one.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0
        && ::setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl) == 0
        && ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
        sockaddr_in6 target {};
        target.sin6_family = AF_INET6;
        target.sin6_port = htons(53);
        Q_IPV6ADDR documentation = QHostAddress(QStringLiteral("2001:db8::1")).toIPv6Address();
        std::memcpy(&target.sin6_addr, &documentation, sizeof target.sin6_addr);
        const char zero = 0;
        // MSG_DONTWAIT keeps the send from blocking. One byte accepted by the kernel is the whole
        // proof; an error returns -1 and counts as no route.
        sent = ::sendto(fd, &zero, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof target)
            >= 1;
    }
    ::close(fd);
    co_return sent;
}

QCoro::Task<bool> Ipv6Probe::hasUsableIpv6()
{
    std::optional<QList<QHostAddress>> addresses;
    try {
        // A lister that throws is treated like one that returns none.
        addresses = m_lister();
    } catch (...) {
        addresses.reset();
    }
    if (addresses)
        co_return hasGlobalUnicast(*addresses);
    try {
        co_return co_await m_routeProbe();
    } catch (...) {
        co_return false;
    }
}

Ipv6AutoEnable::Ipv6AutoEnable(Preferences& preferences, LogFn log)
    : m_preferences(preferences)
    , m_log(log ? std::move(log) : LogFn([](const QString& line) { commonPrint().log(line); }))
{ }

QCoro::Task<bool> Ipv6AutoEnable::maybeEnable(Json config, bool ipv6)
{
    // Without a hook, or with IPv6 already on, the preferences are not even read.
    if (!m_hook || ipv6)
        co_return false;
    try {
        const bool has = profileHasIpv6Nodes(config);
        const bool userChose = co_await m_preferences.getFlag(kUserChoiceKey);
        const bool guideShown = co_await m_preferences.getFlag(kGuideShownKey);
        // One set flag is enough to stop. markUserChoice sets the first of them; this function
        // writes neither.
        if (!has || userChose || guideShown)
            co_return false;
        // A copy keeps the callable alive if setHook replaces the member while the call is
        // suspended.
        const Hook hook = m_hook;
        co_await hook();
        m_log(QStringLiteral("[ipv6] 订阅里有 IPv6 地址的节点 → 自动打开 IPv6 开关"));
        co_return true;
    } catch (...) {
        m_log(QStringLiteral("[ipv6] 自动打开 IPv6 失败(忽略): ") + exceptionText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<> Ipv6AutoEnable::markUserChoice()
{
    try {
        co_await m_preferences.setFlag(kUserChoiceKey, true);
    } catch (...) {
        // Best effort: the next automatic check simply runs once more.
        logIgnoredFailure(u"ipv6");
    }
}

bool Ipv6AutoEnable::profileHasIpv6Nodes(const Json& config)
{
    if (!config.is_object())
        return false;
    const auto proxies = config.find("proxies");
    if (proxies == config.end() || !proxies->is_array())
        return false;
    // One matching node is enough; nodes that are not objects or lack a server are passed over.
    return std::any_of(proxies->begin(), proxies->end(), [](const Json& node) {
        if (!node.is_object())
            return false;
        const auto server = node.find("server");
        return server != node.end() && isIpv6Literal(*server);
    });
}

// " [fe80::1%eth0] " is trimmed, loses its brackets, is cut at the percent sign and parsed as
// fe80::1. The brackets must go before the cut, which would otherwise take the closing one along
// and leave "[fe80::1".
bool Ipv6AutoEnable::isIpv6Literal(const Json& value)
{
    if (!value.is_string())
        return false;
    QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    // Host names and plain IPv4 addresses end here. Text such as "example.com:443" gets past and
    // is turned down by the address parser.
    if (!text.contains(u':'))
        return false;
    if (const auto zone = text.indexOf(u'%', 1); zone > 0)
        text.truncate(zone);
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

Ipv6AutoEnable& ipv6AutoEnable()
{
    // Built on the first call, so preferences() is not needed before then.
    static Ipv6AutoEnable instance(preferences());
    return instance;
}

// An empty list answers false, as does one that holds only VPN entries.
bool hasPhysicalIn(const QList<ConnectivityKind>& kinds)
{
    return std::any_of(kinds.cbegin(), kinds.cend(), [](ConnectivityKind kind) {
        return kind != ConnectivityKind::none && kind != ConnectivityKind::vpn;
    });
}

QCoro::Task<bool> hasPhysicalNetwork(std::function<QCoro::Task<QList<ConnectivityKind>>()> kinds, Scheduler& scheduler)
{
    if (!kinds)
        kinds = sysfsKinds;
    // Shared by the timer and the read, since the slower of the two may finish after this function
    // has returned.
    auto answer = Completer<bool>::create();
    auto limit = scheduler.callAfter(kConnectivityLimit, [answer] { answer->complete(true); });
    // The reader and the completer are passed as parameters, not captured: parameters are kept in
    // the coroutine, while captures would die with the lambda when this function returns and the
    // detached read may still be running.
    auto ask = [](std::function<QCoro::Task<QList<ConnectivityKind>>()> read,
                  std::shared_ptr<Completer<bool>> to) -> QCoro::Task<> {
        try {
            const QList<ConnectivityKind> kinds = co_await read();
            to->complete(hasPhysicalIn(kinds));
        } catch (...) {
            to->complete(true);
        }
    };
    detachTask(ask(kinds, answer));
    const bool result = co_await answer->future();
    limit->cancel();
    co_return result;
}

} // namespace kestivo
