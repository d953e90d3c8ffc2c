/*
 * Sorts core log lines into those worth a toast and those that are not. One half is a stateless
 * substring filter for known noise; the other remembers when each exact text was last let through
 * and refuses repeats inside the window. Neither half calls the other, so a caller that wants both
 * rules has to ask both. Time comes from the clock given at construction, which lets a test move
 * it by hand.
 */
#include "state/managers/core_notify_throttle.h"

#include <initializer_list>

namespace kestivo {

namespace {
bool containsAny(const QString& text, std::initializer_list<const char16_t*> parts)
{
    for (const char16_t* part : parts) {
        if (text.contains(QStringView(part)))
            return true;
    }
    return false;
}
} // namespace

bool isCoreLogNotifyNoise(const QString& p)
{
    // Matching is case-sensitive and by substring. Some texts are noise on their own, others only
    // beside a tag: "[TCP] dial x: i/o timeout" is dropped, while "i/o timeout" without a tag
    // still passes.
    return containsAny(p,
                       { u"Health Check FAILED", u"URL test FAILED", u"generate_204", u"context deadline exceeded",
                         u"failed to get the second response" })
        || (containsAny(p, { u"[TCP]", u"[UDP]", u"[TCP CONNECT]" })
            && containsAny(p,
                           { u" error: ", u"dial ", u"connection reset", u"reset by peer", u"broken pipe",
                             u"use of closed network connection", u"EOF", u"i/o timeout", u"connection refused" }))
        || containsAny(p,
                       { u"reset by peer", u"broken pipe", u"use of closed network connection", u"ICMP echo",
                         u"read udp 0.0.0.0:0", u"batch read packet", u"file already closed", u"bad file descriptor",
                         u"operation on non-socket", u"initial rule provider" })
        || (p.contains(u"[Provider]") && p.contains(u"pull error"))
        || containsAny(p,
                       { u"[GEO]", u"[Smart]", u"default interface lost", u"configuration is removed",
                         u"configuration was removed",
                         u"configuration is not allowed, please set it directly on the proxy", u"Error downloading UI",
                         u"to host error", u"[Alert from server]", u"failed to close the conn" })
        || (containsAny(p, { u"[Masque]", u"[OpenVPN]" }) && containsAny(p, { u"device", u"connection closed" }))
        || containsAny(p,
                       { u"Initialize PROCESS-NAME failed", u"[Sniffer]", u"may not have any sent data",
                         u"External controller listen error", u"Only one usage of each socket address",
                         u"address already in use", u"bind: permission denied" })
        || (p.contains(u"External controller") && p.contains(u"Server closed")) || p.contains(u"http: Server closed")
        || (p.contains(u"add route") && p.contains(u"file exists"))
        || (containsAny(p, { u"Start TUN listening error", u"TUN is off:" }) && p.contains(u"file exists"));
}

bool CoreNotifyThrottle::shouldNotify(const QString& payload)
{
    const auto now = m_clock();
    // A refused repeat leaves the stored time alone, so the window runs from the last toast shown:
    // shown at 0 s, refused at 9 s, shown again at 10 s.
    if (const auto it = m_lastShown.constFind(payload); it != m_lastShown.cend() && now - *it < kWindow)
        return false;
    // Tested before the insert, so the map holds at most 65 entries. Expired ones no longer refuse
    // anything and can go; if more than 64 are still live, all are forgotten and a recent line may
    // toast again early.
    if (m_lastShown.size() > kMaxEntries) {
        m_lastShown.removeIf([&](const auto& entry) { return now - entry.value() >= kWindow; });
        if (m_lastShown.size() > kMaxEntries)
            m_lastShown.clear();
    }
    m_lastShown.insert(payload, now);
    return true;
}

} // namespace kestivo
