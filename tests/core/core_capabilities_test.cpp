// What a core binary accepts, learnt from real runs of it: shell scripts that
// answer "-v" and "-t" as the upstream core does, the stand-in itself, and a
// launch through the core handler on such a core.

#include "core/mihomo/core_capabilities.h"
#include "core_handler_fixture.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>

namespace kestivo {
namespace {

using namespace std::chrono_literals;
using test::CoreRuntimeFixture;

/// A core that checks a document as the upstream core does for the extras
/// and for raw control characters ("-t": verdict on standard output, exit 1
/// on failure) and names itself for "-v". Every run is noted in runs.log
/// beside it. Any other run becomes the core at serve, when given.
QByteArray upstreamCore(const QString& serve = {}, bool knowsSmart = false)
{
    // The arguments are logged before any branch, so each "-v", "-t" or serving run adds one line
    // for runsOf to count. The last loop remembers the previous argument to find the file that
    // follows "-f".
    QByteArray script
        = "dir=$(dirname \"$0\")\n"
          "echo \"$*\" >> \"$dir/runs.log\"\n"
          "if [ \"$1\" = -v ]; then echo 'Mihomo Meta v1.19.0 linux amd64 with go1.22.5'; exit 0; fi\n"
          "test=; file=; prev=\n"
          "for a in \"$@\"; do [ \"$a\" = -t ] && test=1; [ \"$prev\" = -f ] && file=\"$a\"; prev=\"$a\"; done\n"
          "if [ -n \"$test\" ]; then\n"
          "  if grep -qi '\"stack\":\"mips\"' \"$file\"; then echo 'invalid tun stack'; exit 1; fi\n";
    // A core that knows smart groups simply lacks this check, which also gives the script other
    // bytes and therefore another digest.
    if (!knowsSmart)
        script += "  if grep -q '\"type\":\"smart\"' \"$file\"; then echo 'unsupported type: smart'; exit 1; fi\n";
    // The patterns expect compact JSON, with no space after the colon. LC_ALL=C makes grep compare
    // bytes: it refuses DEL, U+0080 to U+009F except U+0085, and U+FFFE and U+FFFF. Escaped
    // characters pass, because the file then holds no such bytes.
    script += "  for t in shadowquic gost-relay rematch sudoku masque trusttunnel openvpn tailscale; do\n"
              "    if grep -q \"\\\"type\\\":\\\"$t\\\"\" \"$file\"; then echo \"proxy 0: unsupport proxy type: $t\"; "
              "exit 1; fi\n"
              "  done\n"
              "  if LC_ALL=C grep -q -P '\\x7f|\\xc2[\\x80-\\x84\\x86-\\x9f]|\\xef\\xbf[\\xbe\\xbf]' \"$file\"; then\n"
              "    echo 'yaml: control characters are not allowed'; exit 1\n"
              "  fi\n"
              "  echo \"configuration file $file test is successful\"; exit 0\n"
              "fi\n";
    // With exec the serving core takes over the script's process and receives the same arguments,
    // so whoever started the script deals with the core directly.
    script += serve.isEmpty() ? QByteArray("exit 1\n") : "exec '" + QFile::encodeName(serve) + "' \"$@\"\n";
    return script;
}

// Each run writes one line, so newlines are counted. The log is missing until the first run, which
// counts as zero.
int runsOf(const CoreRuntimeFixture& fixture)
{
    QFile log(fixture.home() + QStringLiteral("/runs.log"));
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
}

Json storeOf(const QString& home)
{
    QFile file(CoreCapabilities::storePath(home));
    // Parsing without exceptions turns broken text into a discarded value, and a missing file
    // gives null. Neither contains "cores", so a test fails on its own check instead of on a parse
    // error.
    return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json();
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// Rewriting an existing file keeps its permissions, so a script changed this way can still be run.
// The file is closed on return, before the next probe reads it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

TEST(CoreCapabilities, AnUpstreamCoreIsProbedOnceForItsFileAndItsRefusalsKept)
{
    CoreRuntimeFixture fixture;
    const QString core = fixture.script(QStringLiteral("upstream-core"), upstreamCore());
    const QString home = fixture.home() + QStringLiteral("/home");

    // The ten extras are the mips stack, the smart group and the script's eight proxy types. This
    // core refuses the document that holds them all, so each needs a run of its own: 1 + 1 + 10 =
    // 12.
    const CoreCapabilities first = test::await(CoreCapabilities::of(core, home));
    EXPECT_TRUE(first.learnt());
    EXPECT_EQ(first.acceptance(), CoreAcceptance::conservative());
    EXPECT_EQ(first.version(), QStringLiteral("Mihomo Meta v1.19.0 linux amd64 with go1.22.5"));
    // "-v", the document with every extra, then one document per extra.
    EXPECT_EQ(runsOf(fixture), 12);
    const Json store = storeOf(home);
    ASSERT_TRUE(store.contains("cores")) << store.dump();
    // The answer is filed under the digest of the core's contents, so replacing the binary at the
    // same path does not reuse it.
    EXPECT_EQ(store["cores"][0]["digest"], sha256Of(core).toStdString());
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(CoreCapabilities::storePath(home).toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    const CoreCapabilities kept = test::await(CoreCapabilities::of(core, home));
    EXPECT_TRUE(kept.learnt());
    EXPECT_EQ(kept.acceptance(), first.acceptance());
    EXPECT_EQ(kept.version(), first.version());
    EXPECT_EQ(runsOf(fixture), 12) << "a kept answer runs nothing";

    // A store that is not of this client's form is probed again and
    // replaced.
    const std::string digest = sha256Of(core).toStdString();
    // Two of these carry the right digest, so finding the core in the store is not enough. If the
    // second were believed, mips would be the only refusal; the third has an object where the list
    // belongs.
    const QByteArray unusable[] = {
        "{\"cores\": [{\"digest\"",
        QByteArray::fromStdString(R"({"cores":[{"digest":")" + digest + R"(","probes":1,"refused":["mips"]}]})"),
        QByteArray::fromStdString(R"({"cores":[{"digest":")" + digest + R"(","probes":0,"refused":{}}]})"),
        "{\"cores\": []}" + QByteArray(70 * 1024, ' '),
    };
    for (const QByteArray& text : unusable) {
        writeFile(CoreCapabilities::storePath(home), text);
        const int before = runsOf(fixture);
        const CoreCapabilities again = test::await(CoreCapabilities::of(core, home));
        EXPECT_EQ(again.acceptance(), CoreAcceptance::conservative()) << text.left(80).toStdString();
        // A full set of twelve runs shows that nothing from the unusable store was taken over.
        EXPECT_EQ(runsOf(fixture), before + 12) << text.left(80).toStdString();
        EXPECT_EQ(storeOf(home)["cores"].size(), 1u) << text.left(80).toStdString();
    }

    // Another binary is probed for itself; the answer of the first stays.
    writeFile(core, "#!/bin/sh\n" + upstreamCore({}, true) + "\n");
    // The path is the same but the contents differ, so the stored digest no longer matches and the
    // core is probed again.
    const CoreCapabilities newer = test::await(CoreCapabilities::of(core, home));
    CoreAcceptance withSmart = CoreAcceptance::conservative();
    // Smart is the only group type in the cautious form, so emptying this set describes a core
    // that differs in that alone.
    withSmart.refusedGroupTypes.clear();
    EXPECT_EQ(newer.acceptance(), withSmart);
    EXPECT_EQ(storeOf(home)["cores"].size(), 2u);
    // This has to restore the first script byte for byte, including the first line and the final
    // newline. A single different byte would change the digest and cause twelve more runs.
    writeFile(core, "#!/bin/sh\n" + upstreamCore() + "\n");
    const int before = runsOf(fixture);
    EXPECT_EQ(test::await(CoreCapabilities::of(core, home)).acceptance(), CoreAcceptance::conservative());
    EXPECT_EQ(runsOf(fixture), before);
}

TEST(CoreCapabilities, TheStandInKeepsItsExtras)
{
    CoreRuntimeFixture fixture;
    const CoreCapabilities standIn = test::await(CoreCapabilities::of(fixture.corePath(), fixture.home()));
    EXPECT_TRUE(standIn.learnt());
    const CoreAcceptance& acceptance = standIn.acceptance();
    EXPECT_TRUE(acceptance.refusedStacks.empty());
    EXPECT_TRUE(acceptance.refusedGroupTypes.empty());
    EXPECT_FALSE(acceptance.refusedProxyTypes.contains("masque"));
    EXPECT_FALSE(acceptance.refusedProxyTypes.contains("openvpn"));
}

TEST(CoreCapabilities, AProbeWithoutAVerdictKeepsNothingAndAnswersTheCautiousForm)
{
    // The first limit is for one run, the second for the whole probe. In the second case each run
    // of 0.2 s is well within 5 s, but eleven "-t" runs need 2.2 s and the probe has 500 ms. The
    // hanging case uses exec so that ending the process also ends the sleep.
    const struct {
        const char* what;
        const char* testRun; // body of a "-t" run; nullptr: no core file at all
        CoreCapabilities::Limits limits;
        const char* why;
    } cases[] = {
        { "a test run that hangs", "exec sleep 30", { 300ms, 20s }, "测试运行无结论" },
        { "runs slower than the whole probe may take", "sleep 0.2; exit 1", { 5s, 500ms }, "超出探测时限" },
        { "a core that cannot be run", nullptr, { 300ms, 20s }, "测试运行无结论" },
    };
    for (const auto& c : cases) {
        // A fixture per case starts without a store or a run log, so no case sees the answer of
        // another.
        CoreRuntimeFixture fixture;
        const QString home = fixture.home() + QStringLiteral("/home");
        // The "-v" run answers at once, which leaves the "-t" run as the one that decides the
        // outcome.
        const QString core = c.testRun
            ? fixture.script(QStringLiteral("core"),
                             QByteArray("echo run >> \"$(dirname \"$0\")/runs.log\"\n"
                                        "[ \"$1\" = -v ] && { echo 'Slow Core 1.0'; exit 0; }\n")
                                 + c.testRun)
            : fixture.home() + QStringLiteral("/missing-core");
        // The second attempt shows that a failed probe is not remembered: it runs the core again
        // and logs its reason again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            test::LogCapture log;
            const int before = runsOf(fixture);
            const CoreCapabilities answer = test::await(CoreCapabilities::of(core, home, c.limits));
            EXPECT_FALSE(answer.learnt()) << c.what;
            EXPECT_EQ(answer.acceptance(), CoreAcceptance::conservative()) << c.what;
            EXPECT_FALSE(QFile::exists(CoreCapabilities::storePath(home))) << c.what;
            EXPECT_EQ(log.count(QStringLiteral("[core] 内核能力探测未完成(") + QString::fromUtf8(c.why)), 1) << c.what;
            // A missing core leaves no run log, so there is nothing to count in that case.
            if (c.testRun) {
                EXPECT_GT(runsOf(fixture), before) << c.what << ": probed again at the next launch";
            }
        }
    }
}

TEST(CoreCapabilities, AnUpstreamCoreRunsTheDocumentWrittenForIt)
{
    test::CoreHandlerUnderTest h;
    const QString core = h.fixture.script(QStringLiteral("upstream-core"), upstreamCore(h.fixture.corePath()));
    h.handler().options().corePath = core;

    // The stored TUN stack, a smart group, a node only some cores know and a
    // name with characters the upstream YAML reader refuses raw.
    const std::string oddName = "C\x7f"
                                "1\xc2\x80\xc2\x85\xef\xbf\xbf";
    Json profile = CoreRuntimeFixture::profile();
    // Whole nodes: the pruner keeps a profile whose every node it would drop.
    for (Json& node : profile["proxies"]) {
        node["cipher"] = "aes-128-gcm";
        node["password"] = "pass";
    }
    // The script refuses the stack by its text alone, so it has to be replaced even though TUN is
    // off.
    profile["tun"] = { { "enable", false }, { "stack", "mips" } };
    profile["proxies"].push_back({ { "name", "MQ" }, { "type", "masque" }, { "server", "127.0.0.1" }, { "port", 3 } });
    profile["proxies"].push_back({ { "name", oddName },
                                   { "type", "ss" },
                                   { "server", "127.0.0.1" },
                                   { "port", 4 },
                                   { "cipher", "aes-128-gcm" },
                                   { "password", "pass" } });
    // The group has to refer to the node by exactly the same name after the document is rewritten,
    // or the reference would point to nothing.
    profile["proxy-groups"][0]["proxies"].push_back(oddName);
    // MQ is dropped for this core, so this group also shows that references to a dropped node are
    // removed.
    profile["proxy-groups"].push_back({ { "name", "Smart" },
                                        { "type", "smart" },
                                        { "proxies", { "A", "MQ" } },
                                        { "interval", 300 },
                                        { "uselightgbm", true } });
    test::LogCapture log;
    // No value means success; otherwise the captured log is printed to show which step refused.
    ASSERT_EQ(test::await(h.core->setupConfig(test::paramsOf(profile))), std::nullopt)
        << log.lines.join(u'\n').toStdString();
    EXPECT_TRUE(h.core->isInit());

    const Json running = h.fixture.runningConfig();
    EXPECT_EQ(running["tun"]["stack"], "gvisor");
    std::vector<std::string> names;
    for (const auto& node : running["proxies"])
        names.push_back(node["name"]);
    // MQ is gone and the order is kept. The odd name comes back unchanged although the script
    // refuses most of its control characters raw, so they must have reached the core escaped.
    EXPECT_EQ(names, (std::vector<std::string> { "A", "B", oddName }));
    // The smart group follows the two groups of the base profile. It becomes url-test, loses MQ
    // and the option that only smart groups have, and keeps its interval.
    EXPECT_EQ(running["proxy-groups"][2],
              Json::parse(R"({"name":"Smart","type":"url-test","proxies":["A"],"interval":300})"));
    EXPECT_EQ(log.count(QStringLiteral("[core] 内核能力探测完成(Mihomo Meta v1.19.0")), 1);
    // The line gives the number of converted groups and their names, so a user can see why a group
    // behaves differently.
    EXPECT_EQ(log.count(QStringLiteral("[groups] 当前内核不支持 smart 分组,1 个按 url-test 下发: Smart")), 1);
}

} // namespace
} // namespace kestivo
