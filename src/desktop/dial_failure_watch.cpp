/*
 * Sorts failed connection attempts out of a stream of text lines and decides when enough have
 * piled up to report. A line enters through feed(), which has classifyDialFailure() turn it into a
 * key of transport, outbound and reason, drops the kinds that do not count and adds one to the
 * key's entry. Once the total is high enough, feed() gives the whole map away and starts afresh;
 * dialFailureTags() turns such a map into text tags. The counts and both time stamps are plain
 * members without a lock, so calls to one watch must not overlap.
 */
#include "desktop/dial_failure_watch.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestivo {

namespace {

QString reasonLabel(DialReason reason)
{
    switch (reason) {
    case DialReason::dnsResolveFailed:
        return QStringLiteral("dns_resolve_failed");
    case DialReason::connectionRefused:
        return QStringLiteral("connection_refused");
    case DialReason::connectionReset:
        return QStringLiteral("connection_reset");
    case DialReason::ioTimeout:
        return QStringLiteral("io_timeout");
    case DialReason::networkUnreachable:
        return QStringLiteral("network_unreachable");
    case DialReason::noRouteToHost:
        return QStringLiteral("no_route_to_host");
    case DialReason::deadlineExceeded:
        return QStringLiteral("deadline_exceeded");
    case DialReason::canceled:
        return QStringLiteral("canceled");
    case DialReason::other:
        break;
    }
    return QStringLiteral("other");
}

DialReason reasonOf(const QString& line)
{
    // The order of the rules is part of the result. "dns resolve failed: context deadline
    // exceeded" meets the DNS rule first and is dnsResolveFailed; the bare deadline rule stands
    // last so that it takes only lines with no closer cause.
    struct Rule {
        std::initializer_list<QLatin1StringView> markers;
        DialReason reason;
    };
    // The first hit wins: a cancelled dial often also names the time-out.
    static const Rule rules[] = {
        { { QLatin1StringView("operation was canceled"), QLatin1StringView("context canceled") },
          DialReason::canceled },
        { { QLatin1StringView("dns resolve failed"), QLatin1StringView("can't resolve ip") },
          DialReason::dnsResolveFailed },
        { { QLatin1StringView("connection refused"), QLatin1StringView("actively refused") },
          DialReason::connectionRefused },
        { { QLatin1StringView("connection reset"), QLatin1StringView("reset by peer"),
            QLatin1StringView("forcibly closed by the remote host") },
          DialReason::connectionReset },
        { { QLatin1StringView("i/o timeout"), QLatin1StringView("did not properly respond"),
            QLatin1StringView("no recent network activity") },
          DialReason::ioTimeout },
        { { QLatin1StringView("network is unreachable") }, DialReason::networkUnreachable },
        { { QLatin1StringView("no route to host") }, DialReason::noRouteToHost },
        { { QLatin1StringView("context deadline exceeded") }, DialReason::deadlineExceeded },
    };
    // The line is lowered once and the markers are compared as they stand, so a new marker must be
    // written in lower case or it can never match.
    const QString lower = line.toLower();
    for (const auto& rule : rules) {
        for (const auto& marker : rule.markers) {
            if (lower.contains(marker))
                return rule.reason;
        }
    }
    return DialReason::other;
}

} // namespace

QString DialFailureKey::tag() const
{
    return enumName(transport) + u'/' + enumName(outbound) + u'/' + reasonLabel(reason);
}

// Covers the same three fields as the defaulted operator==; equal keys must keep equal hashes, so
// a field added to the key may be added here but an ignored one must not be.
size_t qHash(const DialFailureKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, int(key.transport), int(key.outbound), int(key.reason));
}

std::optional<DialFailureKey> classifyDialFailure(const QString& line)
{
    if (!line.contains(QLatin1StringView(" error: ")))
        return std::nullopt;
    // Takes the first run of non-blanks after "dial ": "dial DIRECT (match x)" gives "DIRECT".
    static const QRegularExpression dial(QStringLiteral("dial (\\S+)"));
    const auto match = dial.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QString word = match.captured(1);

    // What is not recognised keeps the key's defaults: a line without [TCP] or [UDP] stays
    // transport other, and a word other than the three below, such as a group's name, counts as
    // proxy.
    DialFailureKey key;
    if (line.contains(QLatin1StringView("[TCP]")))
        key.transport = DialTransport::tcp;
    else if (line.contains(QLatin1StringView("[UDP]")))
        key.transport = DialTransport::udp;
    if (word == QLatin1StringView("DIRECT"))
        key.outbound = DialOutbound::direct;
    else if (word == QLatin1StringView("REJECT") || word == QLatin1StringView("REJECT-DROP"))
        key.outbound = DialOutbound::reject;
    key.reason = reasonOf(line);
    return key;
}

CrashTags dialFailureTags(const DialFailureSummary& summary)
{
    if (summary.isEmpty())
        return {};
    int total = 0;
    // Not null after the loop, since an empty summary has already returned. Only a strictly larger
    // count replaces it, so a tie goes to the kind that failed first: of 5, 9, 9 the second wins.
    const DialFailureSummary::Entry* dominant = nullptr;
    for (const auto& entry : summary.entries()) {
        total += entry.second;
        if (!dominant || entry.second > dominant->second)
            dominant = &entry;
    }
    return {
        { QStringLiteral("dial_fail_total"), QString::number(total) },
        { QStringLiteral("dial_fail_kinds"), QString::number(summary.size()) },
        { QStringLiteral("dial_fail_dominant"), dominant->first.tag() },
        { QStringLiteral("dial_fail_dominant_count"), QString::number(dominant->second) },
    };
}

DialFailureWatch::DialFailureWatch(Scheduler& clock)
    : m_clock(clock)
{ }

std::optional<DialFailureSummary> DialFailureWatch::feed(const QString& line)
{
    const auto key = classifyDialFailure(line);
    if (!key)
        return std::nullopt;
    // These return before the clock is read, so they neither count nor open a window.
    if (key->reason == DialReason::canceled
        || (key->reason == DialReason::connectionRefused && key->outbound == DialOutbound::direct))
        return std::nullopt;

    const auto now = m_clock.now();
    // The window is fixed from its first failure, not sliding.
    if (!m_windowStart || now - *m_windowStart > kWindow) {
        // A failure exactly 120 s after the start still belongs to the old window; a later one
        // drops the old counts and becomes the first of a new window.
        m_counts = {};
        m_windowStart = now;
    }
    m_counts.insert(*key, m_counts.value(*key) + 1);

    // The threshold applies to all kinds together: 20 time-outs and 10 resets make 30.
    int total = 0;
    for (const auto& entry : m_counts.entries())
        total += entry.second;
    // Inside the half hour the counts are kept, not cleared. If 30 gather at 1790 s after the last
    // summary, the next counted failure at 1801 s releases them with itself added, provided the
    // window is still open.
    if (total < kThreshold || (m_lastSummary && now - *m_lastSummary < kReportInterval))
        return std::nullopt;
    m_lastSummary = now;
    // The next window runs from the report, not from the next failure: one that comes 100 s later
    // has 20 s of the window left.
    m_windowStart = now;
    return std::exchange(m_counts, {});
}

DialFailureWatch& dialFailureWatch()
{
    static DialFailureWatch watch;
    return watch;
}

} // namespace kestivo
