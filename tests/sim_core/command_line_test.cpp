// The core's command line: the test run and its failure texts, the run and
// its end on SIGTERM, and the behaviours that change how it starts and ends.

#include "core_process_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace kestivo::test {
namespace {

// Each refusal comes from one change to an otherwise valid document, so the exit code and the
// error text can be traced to that change.
TEST(ZuviCoreCommandLine, TestRunAcceptsValidDocumentsAndExplainsRefusals)
{
    CoreProcess core;
    QByteArray out;
    // The untouched document has to pass first, otherwise the refusals below would prove nothing
    // about the changes.
    EXPECT_EQ(core.testRun(core.baseDocument(), nullptr, &out), 0);
    EXPECT_TRUE(out.contains("test is successful")) << out.toStdString();

    struct Case {
        const char* what;
        std::function<void(CoreJson&)> spoil;
        const char* reason; // the text the client classifies the refusal by
    };
    // The indexes follow the order in baseDocument(): proxies 0 and 1 are A and B, groups 1 and 2
    // are Auto and Smart. Renaming proxy 1 to "A" therefore yields two nodes called A.
    const std::vector<Case> cases {
        { "unknown proxy type", [](CoreJson& d) { d["proxies"][0]["type"] = "warp-drive"; }, "unsupport proxy type" },
        { "duplicate node", [](CoreJson& d) { d["proxies"][1]["name"] = "A"; }, "is defined twice" },
        { "node named like a built-in", [](CoreJson& d) { d["proxies"][1]["name"] = "DIRECT"; }, "is defined twice" },
        { "unknown group member", [](CoreJson& d) { d["proxy-groups"][1]["proxies"].push_back("Nowhere"); },
          "there is no proxy or group named" },
        { "group loop",
          [](CoreJson& d) {
              // Auto gains Smart and Smart gains Auto, which closes the circle Auto, Smart, Auto.
              // Either line alone would be a legal nesting.
              d["proxy-groups"][1]["proxies"].push_back("Smart");
              d["proxy-groups"][2]["proxies"].push_back("Auto");
          },
          "loop detected" },
        { "bad mode", [](CoreJson& d) { d["mode"] = "sideways"; }, "is not one of" },
        { "rule to a missing outbound",
          [](CoreJson& d) {
              // The closing MATCH rule is valid, so the refusal can come only from the first rule.
              d["rules"] = { "DOMAIN,a.example,Nope", "MATCH,DIRECT" };
          },
          "proxy [Nope] not found" },
        { "provider path outside home",
          [](CoreJson& d) {
              d["proxy-providers"] = { { "p", { { "type", "file" }, { "path", "../../etc/passwd" } } } };
          },
          "not subpath of home directory" },
    };
    for (const Case& c : cases) {
        // A fresh document for each case keeps one case's damage out of the next.
        CoreJson document = core.baseDocument();
        c.spoil(document);
        QByteArray err;
        EXPECT_NE(core.testRun(document, &err), 0) << c.what;
        EXPECT_TRUE(err.contains(c.reason)) << c.what << ": " << err.toStdString();
        EXPECT_TRUE(err.contains("level=error")) << c.what;
    }
}

// The texts are written as raw bytes because testRun() takes a parsed document and could not carry
// broken syntax.
TEST(ZuviCoreCommandLine, MalformedDocumentsFailTheTestRunWithAParseError)
{
    CoreProcess core;
    // In order: JSON that breaks off, a list at the top level, proxies given as a mapping, and a
    // group without a name.
    const QList<QByteArray> texts { "{\"proxies\": [", "- just\n- a list\n", "proxies: {a: 1}\n",
                                    "proxy-groups: [{type: select}]\n" };
    for (const QByteArray& text : texts) {
        QFile file(core.configPath());
        file.open(QIODevice::WriteOnly);
        file.write(text);
        // Closing flushes the buffered text to disk before the core opens the file.
        file.close();
        QProcess run;
        run.start(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), { "-t", "-d", core.home(), "-f", core.configPath() });
        ASSERT_TRUE(run.waitForFinished(5000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << text.toStdString();
        EXPECT_EQ(run.exitCode(), 1) << text.toStdString();
        EXPECT_TRUE(run.readAllStandardError().contains("Parse config error")) << text.toStdString();
    }
}

TEST(ZuviCoreCommandLine, DocumentsThatAreNotUtf8AreRefusedByTheTestAndTheRun)
{
    CoreProcess core;
    // The byte ff cannot occur in UTF-8, c3 opens a two-byte sequence that the quote breaks off,
    // and fe stands inside a key, so keys are covered as well as values.
    const QList<QByteArray> texts {
        "{\"mixed-port\": \"7\xff\"}",
        "{\"tun\": {\"enable\": false, \"stack\": \"s\xc3\"}}",
        "{\"k\xfe\": 1}",
    };
    for (const QByteArray& text : texts) {
        QFile file(core.configPath());
        file.open(QIODevice::WriteOnly);
        file.write(text);
        file.close();
        // Without -t a core that accepted the text would keep running, so the wait below would
        // time out and fail the test.
        for (const bool test : { true, false }) {
            QStringList arguments { "-d", core.home(), "-f", core.configPath() };
            if (test)
                arguments.prepend("-t");
            QProcess run;
            run.start(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), arguments);
            ASSERT_TRUE(run.waitForFinished(5000));
            // The message shows hex because the bytes are not valid text.
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << text.toHex().toStdString() << " " << test;
            EXPECT_EQ(run.exitCode(), 1) << text.toHex().toStdString() << " " << test;
            EXPECT_TRUE(run.readAllStandardError().contains("Parse config error: yaml: invalid UTF-8"))
                << text.toHex().toStdString();
        }
    }
}

TEST(ZuviCoreCommandLine, SigtermEndsTheCoreCleanly)
{
    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    ASSERT_TRUE(QFile::exists(core.socketPath()));
    ASSERT_TRUE(signalProcess(core.process().processId(), SIGTERM));
    ASSERT_TRUE(core.process().waitForFinished(5000));
    // A process killed by an unhandled SIGTERM would report CrashExit. A normal exit with code 0,
    // and the socket file gone, show that the core shut itself down.
    EXPECT_EQ(core.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(core.process().exitCode(), 0);
    EXPECT_FALSE(QFile::exists(core.socketPath()));
}

TEST(ZuviCoreCommandLine, BehavioursFileCrashesPrintsAndHangs)
{
    CoreProcess core;
    core.writeBehaviours({ { "crashAfterSeconds", 0 }, { "printLines", { "hello from the behaviours file" } } });
    core.writeDocument(core.baseDocument());
    // Launched by hand because start() waits for the controller to answer, which a core that
    // crashes after 0 seconds may not live to do.
    core.process().setArguments({ "-d", core.home(), "-f", core.configPath() });
    core.process().start();
    ASSERT_TRUE(core.process().waitForFinished(5000));
    EXPECT_EQ(core.process().exitCode(), 2);
    EXPECT_TRUE(core.errors().contains("panic: simulated crash"));
    EXPECT_TRUE(core.output().contains("hello from the behaviours file"));

    core.writeBehaviours({ { "hangTestRun", true } });
    // testRun() would block for its full ten seconds on a hanging core, so this run gets its own
    // process and a 300 ms wait.
    QProcess run;
    run.start(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), { "-t", "-d", core.home(), "-f", core.configPath() });
    ASSERT_TRUE(run.waitForStarted());
    EXPECT_FALSE(run.waitForFinished(300)); // still running: the test run hangs
    run.kill();
    run.waitForFinished();

    // Each write replaces the whole behaviours file, so the hang set above is gone. The document
    // is valid, which leaves the bad failBind entry as the cause of the refusal.
    core.writeBehaviours({ { "failBind", { "nonsense" } } });
    QByteArray err;
    EXPECT_NE(core.testRun(core.baseDocument(), &err), 0);
    EXPECT_TRUE(err.contains("behaviours file")) << err.toStdString();
}

} // namespace
} // namespace kestivo::test
