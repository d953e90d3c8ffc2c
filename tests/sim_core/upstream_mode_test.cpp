// The stand-in's strict mode (--upstream, or "upstream" in the behaviours
// file): the upstream core's document checks, version line and controller
// answers, beside the own mode that accepts the same documents.

#include "core_process_fixture.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// What a finished run left behind. The code is -1 after a crash, which matches neither the 0 nor
// the 1 the tests expect; the two streams stay separate because the modes report on different
// ones.
struct CoreRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

CoreRun runCore(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), arguments);
    // Limits the wait for a core that does not exit by itself; the process object ends a child
    // that is still running when it goes out of scope.
    process.waitForFinished(10000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
             process.readAllStandardError() };
}

CoreRun testText(const CoreProcess& core, const QByteArray& text, const QStringList& flags)
{
    QFile file(core.configPath());
    file.open(QIODevice::WriteOnly);
    file.write(text);
    // Closed before the run, since the child process reads the file while this function is still
    // active.
    file.close();
    return runCore(flags + QStringList { "-t", "-d", core.home(), "-f", core.configPath() });
}

// The base document without its smart group, which the upstream core lacks.
CoreJson upstreamDocument(const CoreProcess& core)
{
    CoreJson document = core.baseDocument();
    // Removes by position and so depends on the base document listing its smart group third. Other
    // tests in turn count on the positions of the remaining groups and nodes.
    document["proxy-groups"].erase(2);
    return document;
}

// JSON is also readable as YAML. The dump leaves characters beyond ASCII as raw UTF-8, which the
// cases with raw control characters need.
QByteArray textOf(const CoreJson& document)
{
    return QByteArray::fromStdString(document.dump());
}

TEST(ZuviCoreUpstreamCommandLine, TestRunRefusesWhatTheUpstreamCoreRefusesAndTheOwnModeTakesIt)
{
    CoreProcess core;
    const CoreJson plain = upstreamDocument(core);
    // Each change is made to a fresh copy of the plain document, so the cases do not add up.
    const auto with = [&](const std::function<void(CoreJson&)>& change) {
        CoreJson document = plain;
        change(document);
        return textOf(document);
    };
    // TUN is off in each of these documents, so a refusal shows that the stack's name is checked
    // even when it would not be used.
    const auto stack = [&](const char* name) {
        return with([name](CoreJson& d) { d["tun"] = { { "enable", false }, { "stack", name } }; });
    };
    // The text sits under a key of its own, apart from the settings, so the characters in it are
    // what decides the case.
    const auto note = [&](const char* raw) { return with([raw](CoreJson& d) { d["x-note"] = raw; }); };
    // An escaped control character stays text for the YAML reader.
    QByteArray escaped = note("PLACEHOLDER");
    // Put in after the dump. Earlier, the dump would have doubled each backslash and the reader
    // would have seen plain text instead of escapes.
    escaped.replace("PLACEHOLDER", "a\\u007f\\u0090\\ufffe\\uffffb");

    struct Case {
        const char* what;
        QByteArray text;
        const char* reason; // nullptr: the upstream core takes it
    };
    // The characters mark the edges of the refused range: U+009F (bytes C2 9F) is refused and
    // U+00A0 (C2 A0), the next one, is taken. U+0085 lies inside the range and is taken all the
    // same.
    const std::vector<Case> cases {
        { "no stack", textOf(plain), nullptr },
        { "stack GVisor", stack("GVisor"), nullptr },
        { "stack SYSTEM", stack("SYSTEM"), nullptr },
        { "stack mixed", stack("mixed"), nullptr },
        { "stack mips, TUN off", stack("mips"), "invalid tun stack" },
        { "empty stack", stack(""), "invalid tun stack" },
        { "node type the upstream core lacks", with([](CoreJson& d) { d["proxies"][1]["type"] = "masque"; }),
          "unsupport proxy type" },
        { "smart group", textOf(core.baseDocument()), "unsupported type: smart" },
        { "raw DEL in a node's server", with([](CoreJson& d) { d["proxies"][0]["server"] = "127.0.0.1\x7f"; }),
          "control characters are not allowed" },
        { "raw U+0080", note("a\xc2\x80"), "control characters are not allowed" },
        { "raw U+009F", note("a\xc2\x9f"), "control characters are not allowed" },
        { "raw U+FFFE in a key", with([](CoreJson& d) { d["\xef\xbf\xbe"] = 1; }),
          "control characters are not allowed" },
        { "raw U+FFFF in a comment", "# \xef\xbf\xbf\n" + textOf(plain), "control characters are not allowed" },
        { "raw U+0085 and U+00A0", note("a\xc2\x85\xc2\xa0"), nullptr },
        { "escaped controls", escaped, nullptr },
    };
    for (const Case& c : cases) {
        const CoreRun strict = testText(core, c.text, { "--upstream" });
        if (!c.reason) {
            EXPECT_EQ(strict.code, 0) << c.what << ": " << strict.out.toStdString();
        } else {
            // Exactly 1, so that a crash, reported as -1, does not pass for a refusal.
            EXPECT_EQ(strict.code, 1) << c.what;
            // The reason is on standard output, as the upstream core prints it.
            EXPECT_TRUE(strict.out.contains(c.reason)) << c.what << ": " << strict.out.toStdString();
            EXPECT_TRUE(strict.out.contains("level=error")) << c.what;
            EXPECT_TRUE(strict.out.contains("test failed")) << c.what;
        }
        // The same bytes without the flag must pass, which pins each refusal on the strict mode
        // and not on a document that is broken anyway.
        const CoreRun own = testText(core, c.text, {});
        EXPECT_EQ(own.code, 0) << c.what << ": " << own.err.toStdString();
    }
}

TEST(ZuviCoreUpstreamCommandLine, BehavioursFileSwitchesTheModeForRunsAndTheVersionLine)
{
    CoreProcess core;
    const CoreRun ownVersion = runCore({ "-v" });
    EXPECT_EQ(ownVersion.code, 0);
    EXPECT_FALSE(ownVersion.out.trimmed().isEmpty());
    EXPECT_FALSE(ownVersion.out.contains("v1.19.0")) << ownVersion.out.toStdString();
    const CoreRun strictVersion = runCore({ "--upstream", "-v" });
    EXPECT_EQ(strictVersion.code, 0);
    EXPECT_TRUE(strictVersion.out.startsWith("Mihomo Meta v1.19.0 ")) << strictVersion.out.toStdString();

    CoreJson document = upstreamDocument(core);
    document["tun"] = { { "stack", "mips" } };
    // The baseline: this document passes until the behaviours file is written, so the failure that
    // follows comes from the switch alone.
    EXPECT_EQ(core.testRun(document), 0);
    core.writeBehaviours({ { "upstream", true } });
    QByteArray out;
    EXPECT_EQ(core.testRun(document, nullptr, &out), 1);
    EXPECT_TRUE(out.contains("invalid tun stack")) << out.toStdString();
    // The home directory is given so that the core finds the behaviours file; its line must be the
    // same as with --upstream.
    EXPECT_EQ(runCore({ "-v", "-d", core.home() }).out, strictVersion.out);

    // A run refuses the document as the test run does.
    core.writeDocument(document);
    // Without -t this is a real start, which has to end by itself with the same reason.
    const CoreRun run = runCore({ "-d", core.home(), "-f", core.configPath() });
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("invalid tun stack")) << run.out.toStdString();

    // A string where a boolean belongs fails the run instead of selecting either mode. This
    // message is read from standard error, unlike the document refusals above, which are on
    // standard output.
    core.writeBehaviours({ { "upstream", "yes" } });
    QByteArray err;
    EXPECT_EQ(core.testRun(document, &err), 1);
    EXPECT_TRUE(err.contains("behaviours file")) << err.toStdString();
}

// Starts a new strict core for each test, since the tests change its configuration and count the
// requests made to the target.
class ZuviCoreUpstreamController : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(core.home() + "/providers");
        QFile file(core.home() + "/providers/sub.yaml");
        file.open(QIODevice::WriteOnly);
        file.write("proxies:\n  - {name: P1, type: trojan, server: 127.0.0.1, port: 3}\n");
        file.close();
        CoreJson document = upstreamDocument(core);
        document["proxy-providers"] = { { "sub", { { "type", "file" }, { "path", "./providers/sub.yaml" } } } };
        // The group's test address is the loopback server, so health checks stay on this machine
        // and can be counted.
        document["proxy-groups"][1]["url"] = target.url("/generate_204").toStdString();
        // Takes its members from the provider and lists no proxy itself. The provider test uses it
        // as the group that must not get a pseudo-provider.
        document["proxy-groups"].push_back({ { "name", "FromSub" }, { "type", "select" }, { "use", { "sub" } } });
        core.addArguments({ "--upstream" });
        ASSERT_TRUE(core.start(document)) << core.output().toStdString();
    }

    // Declared before the core and therefore destroyed after it, so the target outlives the core
    // that sends requests to it.
    LoopbackHttpServer target;
    CoreProcess core;
};

TEST_F(ZuviCoreUpstreamController, VersionAndAbsentRoutes)
{
    EXPECT_EQ(core.get("/version").json(), CoreJson({ { "meta", true }, { "version", "v1.19.0" } }));
    EXPECT_EQ(core.call("POST", "/cache/dns/flush").status, 404);
    EXPECT_EQ(core.call("POST", "/cache/fakeip/flush").status, 204);
    EXPECT_EQ(core.get("/group/Auto/weights").status, 404);
    EXPECT_EQ(core.get("/zuvi/diag").status, 404);
    // Encoded because the address is itself a query value and has its own colon and slashes.
    const QByteArray url = QUrl::toPercentEncoding(target.url("/generate_204"));
    EXPECT_EQ(core.get("/group/Auto/delay?timeout=2000&url=" + url).status, 200);
}

TEST_F(ZuviCoreUpstreamController, PatchDecodesIntoAFixedSchemaAndDropsTheRest)
{
    const CoreJson before = core.get("/configs").json();
    // Apart from the unknown mode, each body pairs a valid "mode":"global" with one bad value. If
    // the core applied the good part before refusing, the comparison below would show it.
    for (const char* body : { R"({"mode":"global","tun":{"enable":true,"stack":"mips"}})", R"({"mode":"sideways"})",
                              R"({"mode":"global","mixed-port":"x"})", R"({"mode":"global","tun":{"enable":"on"}})",
                              R"({"mode":"global","tun":5})" }) {
        const HttpResult refused = core.call("PATCH", "/configs", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_TRUE(refused.body.contains("Body invalid")) << body << ": " << refused.body.toStdString();
    }
    EXPECT_EQ(core.get("/configs").json(), before); // nothing applied

    // Keys outside the schema are dropped unread, even of the wrong type.
    EXPECT_EQ(core.call("PATCH", "/configs",
                        R"({"mode":"Global","find-process-mode":"always","keep-alive-interval":15,)"
                        R"("unified-delay":true,"tun":{"stack":"System"}})")
                  .status,
              204);
    // The same string value would be an error for a key that is decoded; 204 shows that this one
    // is not looked at.
    EXPECT_EQ(core.call("PATCH", "/configs", R"({"unified-delay":"yes"})").status, 204);
    const CoreJson after = core.get("/configs").json();
    EXPECT_EQ(after["mode"], "global");
    EXPECT_EQ(after["tun"]["stack"], "System");
    EXPECT_EQ(after["find-process-mode"], before["find-process-mode"]);
    EXPECT_EQ(after["unified-delay"], before["unified-delay"]);
    EXPECT_FALSE(after.contains("keep-alive-interval"));

    // A full reload gets the document checks of the test run.
    CoreJson document = upstreamDocument(core);
    document["tun"] = { { "stack", "mips" } };
    // The document travels as a string inside the request's JSON, hence the two dumps. Even with
    // force=true it is refused.
    const HttpResult reload = core.call("PUT", "/configs?force=true",
                                        QByteArray::fromStdString(CoreJson { { "payload", document.dump() } }.dump()));
    EXPECT_EQ(reload.status, 400);
    EXPECT_TRUE(reload.body.contains("invalid tun stack")) << reload.body.toStdString();
    EXPECT_EQ(core.get("/configs").json()["mode"], "global"); // the running configuration stays
}

TEST_F(ZuviCoreUpstreamController, ProviderListCarriesDefaultAndOneCompatibleProviderPerListingGroup)
{
    const CoreJson providers = core.get("/providers/proxies").json()["providers"];
    std::vector<std::string> names;
    for (const auto& [name, provider] : providers.items())
        names.push_back(name);
    // Byte order puts capitals first, so "My/Group 1" comes before "default". FromSub is missing
    // from the list because it has no proxies of its own.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Auto", "My/Group 1", "default", "sub" }));

    // Keeps the order in which the members are served, so the comparisons check order as well as
    // content.
    const auto memberNames = [](const CoreJson& provider) {
        std::vector<std::string> list;
        for (const CoreJson& proxy : provider["proxies"])
            list.push_back(proxy["name"].get<std::string>());
        return list;
    };
    EXPECT_EQ(memberNames(providers["default"]), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(memberNames(providers["My/Group 1"]), (std::vector<std::string> { "A", "B", "DIRECT" }));
    EXPECT_EQ(memberNames(providers["sub"]), (std::vector<std::string> { "P1" }));
    for (const char* name : { "default", "My/Group 1", "Auto" }) {
        EXPECT_EQ(providers[name]["vehicleType"], "Compatible") << name;
        EXPECT_EQ(providers[name]["type"], "Proxy") << name;
        EXPECT_EQ(providers[name]["name"], name);
    }
    EXPECT_EQ(providers["Auto"]["testUrl"], target.url("/generate_204").toStdString());

    const CoreJson sub = core.get("/providers/proxies/sub").json();
    EXPECT_EQ(sub["vehicleType"], "File");
    EXPECT_FALSE(sub.contains("path"));
    for (const char* key : { "name", "type", "proxies", "testUrl", "expectedStatus", "updatedAt", "subscriptionInfo" })
        EXPECT_TRUE(sub.contains(key)) << key;

    // A pseudo-provider is served and health-checked like a real one.
    EXPECT_EQ(core.get("/providers/proxies/" + QUrl::toPercentEncoding("My/Group 1")).json()["vehicleType"],
              "Compatible");
    EXPECT_EQ(core.get("/providers/proxies/Auto/healthcheck").status, 204);
    // Read straight after the 204, so the check must be finished when the answer arrives. The
    // count runs from the start of the test, which also rules out earlier requests, such as one
    // made at start-up.
    EXPECT_EQ(target.requests(), 2);
    EXPECT_EQ(core.get("/providers/proxies/FromSub").status, 404);
}

TEST_F(ZuviCoreUpstreamController, ConnectionsAreNullOnlyWhileNoneIsOpen)
{
    CoreJson snapshot = core.get("/connections").json();
    // Key and null are checked together because reading a missing key of a non-const document
    // inserts a null, and is_null() alone would then pass.
    EXPECT_TRUE(snapshot.contains("connections") && snapshot["connections"].is_null()) << snapshot.dump();
    EXPECT_TRUE(snapshot.contains("uploadTotal") && snapshot.contains("downloadTotal"));

    QTcpSocket tunnel;
    tunnel.connectToHost(QHostAddress::LocalHost, core.mixedPort());
    ASSERT_TRUE(tunnel.waitForConnected(3000));
    // Opens a tunnel through the mixed port and sends nothing after it. The socket stays open to
    // the end of the test, which keeps the connection in the next snapshot.
    tunnel.write("CONNECT 127.0.0.1:" + QByteArray::number(target.port()) + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(tunnel.waitForReadyRead(5000));
    EXPECT_TRUE(tunnel.readAll().contains(" 200 "));
    snapshot = core.get("/connections").json();
    ASSERT_TRUE(snapshot["connections"].is_array()) << snapshot.dump();
    EXPECT_EQ(snapshot["connections"].size(), 1u);
}

} // namespace
} // namespace kestivo::test
