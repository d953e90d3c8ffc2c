/*
 * Checks how log lines of the core are sorted into kinds of dial failure, and how a watch turns
 * many of them into one summary. classifyDialFailure gives a line a key of protocol, outbound and
 * reason, printed as a tag such as tcp/proxy/io_timeout, or nothing if the line is no dial
 * failure. DialFailureWatch takes lines through feed and returns a summary once thirty have been
 * counted in one window, then stays quiet for half an hour. Time moves only when a test advances
 * the ManualScheduler, and dialFailureTags flattens a summary into pairs of strings.
 */
#include "desktop/dial_failure_watch.h"

#include "support/manual_scheduler.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Failure lines as the core writes them.
const QString kProxyTimeout = QStringLiteral("[TCP] dial Proxy (match Match/) 127.0.0.1:53012 --> example.com:443 "
                                             "error: dial tcp 203.0.113.7:443: i/o timeout");

TEST(DialFailureClassification, CoreLinesGetTheirKinds)
{
    // Different wordings meet in one reason: "actively refused" is connection_refused, and
    // "forcibly closed" is connection_reset. The reasons have an order too: a line with both
    // "context canceled" and "i/o timeout" is canceled. DIRECT and the two REJECT names stand
    // apart, while other outbound names, even with a space as in "HK 01", count as proxy. A line
    // without an error part, or without the word dial, gives no key.
    const struct {
        const char* line;
        const char* tag; // nullptr: not a failure
    } cases[] = {
        { "[TCP] dial Proxy (match Match/) 127.0.0.1:53012 --> example.com:443 error: dial tcp 203.0.113.7:443: i/o "
          "timeout",
          "tcp/proxy/io_timeout" },
        { "[UDP] dial DIRECT (match GeoIP/cn) 127.0.0.1:5353 --> 8.8.8.8:53 error: connect: network is unreachable",
          "udp/direct/network_unreachable" },
        { "[TCP] dial REJECT (match DomainSuffix/ads.example) 127.0.0.1:1 --> ads.example:443 error: reject",
          "tcp/reject/other" },
        { "[TCP] dial REJECT-DROP 127.0.0.1:1 --> x.example:80 error: context deadline exceeded",
          "tcp/reject/deadline_exceeded" },
        { "dial 香港-01 error: dns resolve failed: couldn't find ip", "other/proxy/dns_resolve_failed" },
        { "[TCP] dial HK 01 (match Match/) a --> b error: can't resolve ip", "tcp/proxy/dns_resolve_failed" },
        { "[TCP] dial JP error: connectex: No connection could be made because the target machine actively refused "
          "it.",
          "tcp/proxy/connection_refused" },
        { "[TCP] dial JP error: wsarecv: An existing connection was forcibly closed by the remote host.",
          "tcp/proxy/connection_reset" },
        { "[TCP] dial JP error: read: connection reset by peer", "tcp/proxy/connection_reset" },
        { "[TCP] dial JP error: the other side did not properly respond after a period of time",
          "tcp/proxy/io_timeout" },
        { "[TCP] dial JP error: timeout: no recent network activity", "tcp/proxy/io_timeout" },
        { "[TCP] dial JP error: connect: no route to host", "tcp/proxy/no_route_to_host" },
        { "[TCP] dial JP error: context canceled after i/o timeout", "tcp/proxy/canceled" },
        { "[TCP] dial JP error: operation was canceled", "tcp/proxy/canceled" },
        { "[TCP] dial JP error: EOF", "tcp/proxy/other" },
        { "[TCP] dial Proxy (match Match/) 127.0.0.1:53012 --> example.com:443", nullptr },
        { "[TCP] 127.0.0.1:1 --> example.com:443 error: i/o timeout", nullptr },
    };
    for (const auto& c : cases) {
        // One outbound name in the table is not ASCII, so the bytes are decoded as UTF-8.
        const auto key = classifyDialFailure(QString::fromUtf8(c.line));
        if (!c.tag) {
            EXPECT_FALSE(key) << c.line;
            continue;
        }
        // ASSERT leaves the test here, since the next line dereferences the key.
        ASSERT_TRUE(key) << c.line;
        EXPECT_EQ(key->tag(), QString::fromUtf8(c.tag)) << c.line;
    }
}

TEST(DialFailureWatch, ThirtyFailuresInTheWindowGiveOneSummary)
{
    ManualScheduler clock;
    DialFailureWatch watch(clock);
    // 29 failures, three seconds apart, put the thirtieth at 87 seconds, still inside the window.
    for (int i = 0; i < 29; ++i) {
        EXPECT_FALSE(watch.feed(kProxyTimeout));
        clock.advance(3s);
    }
    const auto summary = watch.feed(kProxyTimeout);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->size(), 1);
    EXPECT_EQ(summary->entries().first().first.tag(), QStringLiteral("tcp/proxy/io_timeout"));
    EXPECT_EQ(summary->entries().first().second, 30);
    const CrashTags expected { { QStringLiteral("dial_fail_total"), QStringLiteral("30") },
                               { QStringLiteral("dial_fail_kinds"), QStringLiteral("1") },
                               { QStringLiteral("dial_fail_dominant"), QStringLiteral("tcp/proxy/io_timeout") },
                               { QStringLiteral("dial_fail_dominant_count"), QStringLiteral("30") } };
    EXPECT_EQ(dialFailureTags(*summary), expected);
    // An empty summary gives no tags at all, not tags with zero counts.
    EXPECT_TRUE(dialFailureTags({}).isEmpty());
}

TEST(DialFailureWatch, TheWindowIsFixedFromItsFirstFailure)
{
    ManualScheduler clock;
    DialFailureWatch watch(clock);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(watch.feed(kProxyTimeout));
    // Together the two batches make 40, above the limit of 30, but after 121 seconds the first
    // window is over and the count starts again.
    clock.advance(121s);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(watch.feed(kProxyTimeout));
}

TEST(DialFailureWatch, OneSummaryPerHalfHourAndCountingGoesOnMeanwhile)
{
    ManualScheduler clock;
    DialFailureWatch watch(clock);
    const QString reset = QStringLiteral("[TCP] dial HK error: connection reset by peer");
    for (int i = 0; i < 29; ++i)
        watch.feed(kProxyTimeout);
    ASSERT_TRUE(watch.feed(kProxyTimeout));
    // Ten minutes after the summary, 40 failures exceed the limit and still give nothing.
    clock.advance(10min);
    for (int i = 0; i < 40; ++i)
        EXPECT_FALSE(watch.feed(kProxyTimeout));
    // The clock now stands at 29 minutes. The burst at ten minutes has left the window, so a new
    // one opens with 10 resets and 30 timeouts, enough for a summary but one minute too early.
    clock.advance(20min - 60s);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(watch.feed(reset));
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(watch.feed(kProxyTimeout));
    // At exactly 30 minutes the next failure releases the summary: 11 resets and 30 timeouts,
    // without the 40 of the earlier burst.
    clock.advance(60s);
    const auto summary = watch.feed(reset);
    ASSERT_TRUE(summary) << "30 minutes after the first summary";
    // The window holding the two kinds outlived the held-back burst; the
    // summary keeps the order in which the kinds first failed.
    ASSERT_EQ(summary->size(), 2);
    EXPECT_EQ(summary->entries()[0].first.tag(), QStringLiteral("tcp/proxy/connection_reset"));
    EXPECT_EQ(summary->entries()[0].second, 11);
    EXPECT_EQ(summary->entries()[1].second, 30);
    // The dominant kind goes by count, not by order: 30 timeouts outweigh the 11 resets that came
    // first.
    EXPECT_EQ(dialFailureTags(*summary)[2].second, QStringLiteral("tcp/proxy/io_timeout"));
}

TEST(DialFailureWatch, RefusedDirectDialsAndCancelledDialsAreNotCounted)
{
    ManualScheduler clock;
    DialFailureWatch watch(clock);
    const QString refusedDirect = QStringLiteral(
        "[TCP] dial DIRECT (match Match/) 127.0.0.1:1 --> 127.0.0.1:9 error: dial tcp 127.0.0.1:9: connect: connection "
        "refused");
    // This line names a timeout as well. If that reason won, 100 such lines would pass the limit
    // of 30.
    const QString cancelled = QStringLiteral("[TCP] dial Proxy error: context canceled, i/o timeout");
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(watch.feed(refusedDirect));
        EXPECT_FALSE(watch.feed(cancelled));
    }
    // A refused connection is ignored for DIRECT but counts for REJECT. That the summary comes at
    // the thirtieth line, not sooner, also shows that the 200 lines before left no count.
    const QString rejected = QStringLiteral("[TCP] dial REJECT 127.0.0.1:1 --> x:80 error: connection refused");
    for (int i = 0; i < 29; ++i)
        EXPECT_FALSE(watch.feed(rejected));
    const auto summary = watch.feed(rejected);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->entries().first().first.outbound, DialOutbound::reject);
}

} // namespace
