// The network check's steps over a scripted resolver and prober: the
// judgement of answers, the wildcard probe, the HTTPS verdicts, the targets
// a build may set and the report's exact form.

#include "diagnostics/net_check.h"
#include "diagnostics/net_check_address.h"
#include "diagnostics/net_check_report.h"
#include "diagnostics/net_check_targets.h"
#include "net_check_fakes.h"

#include "common/build_values.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Tests the network check's judgement and texts without a network. The step tests give NetCheck a
// scripted resolver, a scripted prober and a clock that stands still, which makes the name of the
// wildcard probe predictable. Such a test first writes answers into the fakes, then awaits a step,
// and compares both the returned lines and the list of what the fakes were asked. The other tests
// call the address rules, the time and report texts and the parser of the targets directly; the
// last one also goes through the process-wide build values.
TEST(NetCheckAddress, FlaggedRangesAndTeredo)
{
    const struct {
        const char* address;
        bool polluted;
    } cases[] = {
        { "0.1.2.3", true },
        { "10.1.2.3", true },
        { "127.0.0.1", true },
        { "169.254.3.4", true },
        { "169.253.0.1", false },
        { "172.16.0.1", true },
        { "172.31.255.255", true },
        { "172.15.0.1", false },
        { "172.32.0.1", false },
        { "192.168.1.1", true },
        { "192.169.0.1", false },
        { "100.64.0.1", true },
        { "100.127.255.255", true },
        { "100.63.0.1", false },
        { "100.128.0.1", false },
        { "198.18.0.1", true },
        { "198.19.255.1", true },
        { "198.17.0.1", false },
        { "198.20.0.1", false },
        { "223.255.255.255", false },
        { "224.0.0.1", true },
        { "255.255.255.255", true },
        { "8.8.8.8", false },
        { "::", true },
        { "fe80::1", true },
        { "febf::1", true },
        { "fec0::1", false },
        { "fd00::1", true },
        { "fc00::1", true },
        { "fe00::1", false },
        { "::1", false },
        { "2606:4700::1111", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnostics::isPolluted(QHostAddress(QString::fromLatin1(c.address))), c.polluted) << c.address;
    // A default-built address is also what QHostAddress gives for text it cannot parse, so an
    // unreadable answer counts as polluted.
    EXPECT_TRUE(diagnostics::isPolluted(QHostAddress())) << "an address of no family";

    // The prefix is 32 bits long, so the second group must be zero: 2001::1 has it, 2001:1::1 and
    // 2001:db8::1 do not.
    EXPECT_TRUE(diagnostics::isTeredoAddress(QHostAddress("2001:0:4136:e378::1")));
    EXPECT_TRUE(diagnostics::isTeredoAddress(QHostAddress("2001::1")));
    EXPECT_FALSE(diagnostics::isTeredoAddress(QHostAddress("2001:1::1")));
    EXPECT_FALSE(diagnostics::isTeredoAddress(QHostAddress("2001:db8::1")));
    EXPECT_FALSE(diagnostics::isTeredoAddress(QHostAddress("32.1.0.0")));
    EXPECT_FALSE(diagnostics::isPolluted(QHostAddress("2001:0:4136:e378::1"))) << "flagged only through the lookup";
}

class NetCheckSteps : public ::testing::Test {
protected:
    // Each call makes a new check over the same two fakes, so a test can script them beforehand
    // and read their records afterwards.
    NetCheck check()
    {
        return NetCheck({ resolver, http, [] { return qint64(1700000000123456); } });
    }
    QList<NetCheckStep> dns(const QString& host)
    {
        // Held in a local so that the check outlives the task being awaited.
        NetCheck c = check();
        return await(c.checkDns(host));
    }

    // gtest builds a new fixture for each test, so answers and records do not carry over from one
    // test to the next.
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
};

TEST_F(NetCheckSteps, CleanAnswersAreGreenAndTheWildcardProbeRunsUnderItsOwnName)
{
    resolver->answers["www.example.com"] = ScriptedResolver::addresses({ "93.184.216.34", "2606:2800:220:1::1" });
    const auto lines = dns("www.example.com");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].label, "A");
    EXPECT_TRUE(lines[0].ok);
    EXPECT_EQ(lines[0].detail, "93.184.216.34");
    EXPECT_EQ(lines[1].label, "AAAA");
    EXPECT_EQ(lines[1].detail, "2606:2800:220:1::1");
    // The probe's name is a fixed prefix and the clock's value in base 36, put in front of the
    // host that was asked.
    const QString probe = "zuvonx" + QString::number(qint64(1700000000123456), 36) + ".www.example.com";
    // The order counts: the host first, then the probe. The probe has no scripted answer here, and
    // an empty result adds no line.
    EXPECT_EQ(resolver->asked, QStringList({ "www.example.com", probe }));
    // The main lookup gets five seconds, the probe after it four.
    EXPECT_EQ(resolver->timeouts, QList<std::chrono::milliseconds>({ 5000ms, 4000ms }));
}

TEST_F(NetCheckSteps, AWildcardAnswerAddsOneRedLineWithTheProbesFirstAddress)
{
    resolver->answers["example.org"] = ScriptedResolver::addresses({ "93.184.216.34" });
    const QString probe = "zuvonx" + QString::number(qint64(1700000000123456), 36) + ".example.org";
    // Two addresses, yet a single line is expected below, and it names the first of them.
    resolver->answers[probe] = ScriptedResolver::addresses({ "198.51.100.7", "198.51.100.8" });
    const auto lines = dns("example.org");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].label, "DNS");
    EXPECT_FALSE(lines[1].ok);
    EXPECT_EQ(lines[1].detail, "A non-existent subdomain also resolved — DNS pollution suspected (198.51.100.7)");
    EXPECT_EQ(lines[1].elapsedMs, lines[0].elapsedMs) << "the main lookup's time";
}

TEST_F(NetCheckSteps, SuspiciousAnswersAreRedAndSkipTheWildcardProbe)
{
    // The verdicts stand in the order of the addresses. A private address reddens its own line and
    // leaves the public one beside it green, as in mixed.example, whereas a tunnel address reddens
    // both lines. In either case a single red line is enough to leave out the wildcard probe.
    const struct {
        const char* host;
        QStringList answer;
        QList<bool> ok;
    } cases[] = {
        { "10.1.2.3", { "10.1.2.3" }, { false } },
        { "localhost", { "127.0.0.1" }, { false } },
        // One tunnel answer condemns the IPv4 answers beside it.
        { "teredo.example", { "93.184.216.34", "2001:0:4136:e378::1" }, { false, false } },
        { "mixed.example", { "93.184.216.34", "192.168.0.1" }, { true, false } },
    };
    for (const auto& c : cases) {
        // The resolver is shared by the rows, so its record is emptied before each; otherwise the
        // check for a single question would fail from the second row on.
        resolver->asked.clear();
        resolver->answers[c.host] = ScriptedResolver::addresses(c.answer);
        const auto lines = dns(c.host);
        ASSERT_EQ(lines.size(), c.ok.size()) << c.host;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].ok, c.ok[i]) << c.host << i;
            EXPECT_EQ(lines[i].detail, c.answer[i] + (c.ok[i] ? "" : " [suspected pollution: private/reserved range]"));
        }
        EXPECT_EQ(resolver->asked, QStringList({ c.host })) << c.host << ": no wildcard probe";
    }
}

TEST_F(NetCheckSteps, LiteralsAndDotlessHostsSkipTheWildcardProbe)
{
    NetCheck c = check();
    for (const char* host : { "93.184.216.34", "2606:4700::1111", "intranet" }) {
        // The resolver would answer if it were asked for the host itself, and the empty record
        // below shows that no question of any kind was sent.
        resolver->answers[host] = ScriptedResolver::addresses({ "93.184.216.34" });
        EXPECT_FALSE(await(c.probeNonexistentSubdomain(host))) << host;
    }
    EXPECT_TRUE(resolver->asked.isEmpty());
    // The counterpart to the loop: for a host with a dot the probe is sent, and its first address
    // comes back as the value.
    resolver->answers["zuvonx" + QString::number(qint64(1700000000123456), 36) + ".a.example"]
        = ScriptedResolver::addresses({ "203.0.113.9" });
    EXPECT_EQ(await(c.probeNonexistentSubdomain("a.example")), std::optional<QString>("203.0.113.9"));
}

TEST_F(NetCheckSteps, LookupFailuresGiveOneRedLineWithTheTimeAndTheReason)
{
    resolver->answers["timeout.example"] = { NetCheckLookup::Outcome::timedOut, {}, {} };
    resolver->answers["broken.example"] = { NetCheckLookup::Outcome::failed, {}, "Host not found" };
    // empty.example is left without a script on purpose: the resolver then answers with no
    // addresses, which is reported as a reason of its own.
    const struct {
        const char* host;
        const char* reason;
    } cases[] = { { "empty.example", "empty result" },
                  { "timeout.example", "timeout" },
                  { "broken.example", "Host not found" } };
    for (const auto& c : cases) {
        resolver->asked.clear();
        const auto lines = dns(c.host);
        ASSERT_EQ(lines.size(), 1) << c.host;
        EXPECT_EQ(lines[0].label, "DNS");
        EXPECT_FALSE(lines[0].ok);
        // The time already stands at the front of the detail, as in "12ms — timeout", so the field
        // stays 0. The pattern below accepts any number because the real time varies.
        EXPECT_EQ(lines[0].elapsedMs, 0) << "no trailing time";
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ms — ") + c.reason + "$").match(lines[0].detail).hasMatch())
            << lines[0].detail.toStdString();
        // A failed lookup is not followed by the wildcard probe.
        EXPECT_EQ(resolver->asked.size(), 1) << c.host;
    }
}

TEST_F(NetCheckSteps, HttpsVerdicts)
{
    const QUrl url("https://probe.example/generate_204");
    NetCheck c = check();
    // 399 still passes and 400 no longer does, so the upper edge lies between them. 101 fails
    // although it is below 400: an informational status is no success.
    for (const auto& [status, ok] : std::initializer_list<std::pair<int, bool>> {
             { 200, true }, { 204, true }, { 399, true }, { 400, false }, { 503, false }, { 101, false } }) {
        http->outcomes[url] = { NetCheckHttpOutcome::Outcome::answered, status, {} };
        const NetCheckStep step = await(c.checkHttp(url, NetCheckRoute::direct()));
        EXPECT_EQ(step.label, "probe.example");
        EXPECT_EQ(step.ok, ok) << status;
        EXPECT_EQ(step.detail, "HTTP " + QString::number(status));
    }
    http->outcomes[url] = { NetCheckHttpOutcome::Outcome::timedOut, 0, {} };
    NetCheckStep step = await(c.checkHttp(url, NetCheckRoute::throughCore(7890)));
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.elapsedMs, 0);
    EXPECT_TRUE(QRegularExpression("^\\d+ms — timeout$").match(step.detail).hasMatch()) << step.detail.toStdString();
    // The route reaches the prober unchanged, port included.
    EXPECT_EQ(http->asked.last().second, NetCheckRoute::throughCore(7890));
    http->outcomes[url] = { NetCheckHttpOutcome::Outcome::failed, 0, "Connection refused" };
    step = await(c.checkHttp(url, NetCheckRoute::direct()));
    EXPECT_TRUE(QRegularExpression("^\\d+ms — Connection refused$").match(step.detail).hasMatch())
        << step.detail.toStdString();

    // This text parses as a relative URL with no host, so the label falls back to the text itself.
    EXPECT_EQ(NetCheck::shortHost(QUrl("not a url")), "not a url");
}

TEST(NetCheckTexts, ElapsedTimes)
{
    // 125 minutes are not turned into hours, and the 999 ms are cut off, not rounded up to 8
    // seconds.
    EXPECT_EQ(NetCheck::elapsedText(125min + 7s + 999ms), "125m7s");
    EXPECT_EQ(NetCheck::elapsedText(59s), "0m59s");
    EXPECT_EQ(NetCheck::elapsedText(60s), "1m0s");
    // A negative span, as after the clock was set back, is held at zero.
    EXPECT_EQ(NetCheck::elapsedText(-3s), "0m0s");
}

TEST(NetCheckTexts, ReportForm)
{
    NetCheckReport report;
    report.time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    // The blanks around the domain are kept, which is why two spaces follow "Domain:" in the
    // expected text.
    report.domain = " www.example.com ";
    report.vpnStatus = "Connected 3m4s";
    // DNS lines are printed without the elapsed field: the 12 given here does not appear. HTTPS
    // lines end with it, as "(85ms)" shows.
    report.dns = { { "A", true, "93.184.216.34", 12 }, NetCheckStep::fail("DNS", "12ms — timeout") };
    report.proxied = { { "probe.example", true, "HTTP 204", 85 } };
    const QString withProxied = report.text();
    EXPECT_EQ(withProxied,
              "=== Kestivo Network Diagnostic Report ===\n"
              "Time: 2026-03-04T05:06:07.089\n"
              "Domain:  www.example.com \n"
              "\n"
              "▶ VPN Status: Connected 3m4s\n"
              "\n"
              "▶ DNS Resolution:\n"
              "  ✓ A: 93.184.216.34\n"
              "  ✗ DNS: 12ms — timeout\n"
              "\n"
              "▶ Direct HTTPS:\n"
              "\n"
              "▶ Proxied HTTPS:\n"
              "  ✓ probe.example: HTTP 204 (85ms)\n");
    // An empty direct section keeps its heading, as the text above shows, but an empty proxied one
    // disappears together with its heading.
    report.proxied.clear();
    report.direct = { NetCheckStep::fail("probe.example", "8001ms — timeout") };
    // A failed HTTPS line shows two times: the real one inside the detail and the field's 0 at the
    // end.
    EXPECT_TRUE(report.text().endsWith("▶ Direct HTTPS:\n  ✗ probe.example: 8001ms — timeout (0ms)\n"));
}

TEST(NetCheckTargetsSetting, BuildValueShapes)
{
    const auto defaults = NetCheckTargets::defaults();
    ASSERT_EQ(defaults.probes.size(), 3);
    EXPECT_EQ(defaults.probes[0].path(), "/generate_204");
    EXPECT_EQ(defaults.probes[1].path(), "/generate_204");
    EXPECT_EQ(defaults.probes[2].path(), "/library/test/success.html");
    // A blank value counts as not set and gives the defaults, not an error.
    EXPECT_EQ(NetCheckTargets::fromSetting("  ")->defaultHost, defaults.defaultHost);

    // Plain http, explicit ports and a dotless host are accepted; the probes keep the order in
    // which they are given.
    const auto set = NetCheckTargets::fromSetting(
        R"({"host": "localhost", "probes": ["https://localhost:8443/a", "https://localhost:8443/b", "http://127.0.0.1:80/c"]})");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->defaultHost, "localhost");
    EXPECT_EQ(set->probes.size(), 3);
    EXPECT_EQ(set->probes[2], QUrl("http://127.0.0.1:80/c"));

    // Each row breaks one rule: the value is an object, it names a host, the host has neither a
    // path nor a blank, there are three probes, each probe is a string with an http or https URL,
    // and the text parses as JSON. A refusal must also give a reason.
    for (
        const char* refused : {
            "[]",
            R"({"probes": ["https://a.example/", "https://b.example/", "https://c.example/"]})",
            R"({"host": "a.example/path", "probes": ["https://a.example/", "https://b.example/", "https://c.example/"]})",
            R"({"host": "a b", "probes": ["https://a.example/", "https://b.example/", "https://c.example/"]})",
            R"({"host": "a.example", "probes": ["https://a.example/", "https://b.example/"]})",
            R"({"host": "a.example", "probes": ["https://a.example/", "ftp://b.example/", "https://c.example/"]})",
            R"({"host": "a.example", "probes": ["https://a.example/", 7, "https://c.example/"]})",
            "not json",
        }) {
        QString error;
        EXPECT_FALSE(NetCheckTargets::fromSetting(refused, &error)) << refused;
        EXPECT_FALSE(error.isEmpty()) << refused;
    }
    EXPECT_FALSE(NetCheckTargets::fromSetting(QString(5000, u' ') + "{}"));

    BuildValues::instance().set(NetCheckTargets::kBuildValueKey, "nonsense");
    EXPECT_EQ(NetCheckTargets::fromBuildValues().probes, defaults.probes) << "a refused value keeps the defaults";
    // The build values belong to the whole process, so the bad one is taken out before another
    // test reads them.
    BuildValues::instance().remove(NetCheckTargets::kBuildValueKey);
}

} // namespace
