/*
 * Drives a CrashReporter against an HTTP server on the loopback address and inspects the envelopes
 * that arrive. The fixture supplies the clock, the random draw, the installation id and a real log
 * sink, so the tests can cross time limits and sampling thresholds without waiting. Events are
 * reported first, then collected by settle(), which needs an initialised reporter because it sends
 * an issue of its own. Server and reporter work through the test's event loop, so received grows
 * while a test waits. The last test checks the static text and DSN rules without a server.
 */
#include "common/json.h"
#include "common/log/crash_reporter.h"
#include "common/log/file_log_sink.h"
#include "common/log/log_sanitizer.h"
#include "log_test_fixture.h"
#include "support/async_test.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace kestivo;
using namespace std::chrono_literals;
using kestivo::test::await;
using kestivo::test::waitUntil;

namespace {

/// One received envelope: its event and, when sent, the log attachment.
struct Received {
    QString auth;
    Json event;
    std::optional<QByteArray> attachment;

    // Errors are sent without a message, so this gives an empty string for them and the caller can
    // still compare it with a marker.
    QString message() const { return event.contains("message") ? event["message"]["formatted"].get<QString>() : ""; }
    QString tag(const char* key) const
    {
        return event["tags"].contains(key) ? event["tags"][key].get<QString>() : QStringLiteral("<none>");
    }
};

// Walks an envelope: one header line, then items that each have a JSON header line, a payload and
// a closing newline. The payload is cut by the length in its header and not by searching for a
// newline, because the attached log contains many.
Received parseEnvelope(const QByteArray& body, const QString& auth)
{
    Received out;
    out.auth = auth;
    qsizetype pos = body.indexOf('\n') + 1; // envelope header
    while (pos < body.size()) {
        const auto headerEnd = body.indexOf('\n', pos);
        const Json header = Json::parse(body.mid(pos, headerEnd - pos).toStdString());
        const auto length = header["length"].get<qsizetype>();
        const QByteArray payload = body.mid(headerEnd + 1, length);
        if (header["type"] == "event")
            out.event = Json::parse(payload.toStdString());
        else if (header["type"] == "attachment" && header["filename"] == "zuvi.log")
            out.attachment = payload;
        // Steps over the newline after the header, the payload and the newline after the payload.
        // With headerEnd at 40 and a length of 5, the payload fills 41 to 45 and the next item
        // starts at 47.
        pos = headerEnd + 1 + length + 1;
    }
    return out;
}

/// A loopback ingest, a clock and a dice the test controls, and a log sink on
/// a temp dir.
class ReporterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The handler stores the envelope before it answers, and it runs on the test's own thread,
        // so received needs no lock.
        server.route("/api/<arg>/envelope/", QHttpServerRequest::Method::Post,
                     [this](const QString& project, const QHttpServerRequest& request) {
                         EXPECT_EQ(project, "42");
                         received.push_back(parseEnvelope(request.body(), request.value("X-Sentry-Auth")));
                         return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
                     });
        // No port is given, so the system picks a free one; 0 means that listening failed.
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);

        FileLogSinkOptions sinkOptions;
        sinkOptions.logsDir = dir.path();
        sink = std::make_unique<FileLogSink>(sinkOptions);
        await(sink->init());
    }

    // Builds a reporter aimed at the current value of port, so a test that brings its own server
    // must change port before calling this. The callbacks read the fixture's fields each time they
    // are called, which lets a test change now, dice or transitioned while the reporter is in use.
    std::unique_ptr<CrashReporter> makeReporter(std::optional<InstallationIdStore> ids = std::nullopt)
    {
        CrashReporterOptions options;
        options.dsn = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(port);
        options.now = [this] { return now; };
        options.random = [this] { return dice; };
        // The sink is passed as a plain pointer and stays owned by the fixture, which outlives the
        // reporters that are local to a test.
        options.sink = sink.get();
        options.recentlyTransitioned = [this] { return transitioned; };
        options.installationIds = ids ? *ids
                                      : InstallationIdStore { [this] { return storedId; },
                                                              [this](const QString& id) {
                                                                  storedId = id;
                                                                  return true;
                                                              } };
        return std::make_unique<CrashReporter>(options);
    }

    /// Sends a marker issue and waits until it has arrived and the ingest has
    /// gone quiet: events travel over parallel connections, so the ones sent
    /// before the marker may arrive just after it. Returns the other events.
    std::vector<Received> settle(CrashReporter& reporter)
    {
        // The number makes each marker a new issue, as a repeated one would be held back by the
        // five-minute rule. A marker uses up one event of the daily budget, which the tests that
        // count events have to allow for.
        const QString marker = QStringLiteral("marker_%1").arg(++markers);
        reporter.reportIssue(marker);
        auto isMarker = [&](const Received& r) { return r.message() == marker; };
        EXPECT_TRUE(waitUntil([&] { return std::any_of(received.begin(), received.end(), isMarker); }, 10s));
        // Starting from the largest size_t value forces at least one pass. The loop ends after a
        // 200 ms stretch in which nothing new arrived.
        for (auto seen = std::size_t(-1); seen != received.size();) {
            seen = received.size();
            test::spin(200ms);
        }
        std::vector<Received> out;
        std::copy_if(received.begin(), received.end(), std::back_inserter(out),
                     [&](const Received& r) { return !isMarker(r); });
        // Emptying the list lets the next call return just the events that came after this one.
        received.clear();
        return out;
    }

    QHttpServer server;
    quint16 port = 0;
    // Declared before the sink so that the directory is removed after the sink has been destroyed.
    QTemporaryDir dir;
    std::unique_ptr<FileLogSink> sink;
    std::vector<Received> received;
    // Ten in the morning leaves room to move the clock by minutes without reaching the next day,
    // where the daily budget starts afresh.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
    // The lowest draw lets the sampled issue types through unless a test raises it.
    double dice = 0.0;
    bool transitioned = false;
    // An empty string stands for preferences that can be read but hold no id yet; std::nullopt
    // would mean that they cannot be read.
    std::optional<QString> storedId = QString();
    int markers = 0;
};

// Eleven errors and one issue are reported before init. The queue keeps "boom 1" to "boom 10", and
// drops the eleventh error and the issue.
TEST_F(ReporterTest, ErrorsBeforeInitAreQueuedUpToTen)
{
    auto reporter = makeReporter();
    for (int i = 1; i <= 11; ++i)
        reporter->report(ReportedError { "std::runtime_error", QStringLiteral("boom %1").arg(i), std::nullopt });
    reporter->reportIssue("core_not_ready", "listener_timeout_3s"); // issues are never queued
    await(reporter->init());
    ASSERT_TRUE(reporter->isReady());
    const auto events = settle(*reporter);
    ASSERT_EQ(events.size(), 10u);
    // Events go out over parallel connections, so they may reach the ingest in any order.
    QStringList sent, queued;
    for (int i = 0; i < 10; ++i) {
        sent.append(events[i].event["exception"]["values"][0]["value"].get<QString>());
        queued.append(QStringLiteral("boom %1").arg(i + 1));
    }
    // Both lists are sorted as text, which puts "boom 10" before "boom 2" in each of them, so the
    // comparison does not depend on arrival order.
    sent.sort();
    queued.sort();
    EXPECT_EQ(sent, queued) << "the first ten, not the eleventh";
    EXPECT_TRUE(events[0].auth.contains("sentry_key=0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(events[0].event["user"]["id"].get<QString>(), *storedId) << "a new installation id is stored";
    // A UUID in text form without braces has 36 characters: 32 hex digits and 4 hyphens.
    EXPECT_EQ(storedId->size(), 36);
    EXPECT_EQ(events[0].event["tags"]["brand"], "Zuvi");
}

// The window is kept per type and detail together: of the three reports at the start, the repeat
// is dropped while the one with another detail passes.
TEST_F(ReporterTest, SameIssueOnceEveryFiveMinutes)
{
    auto reporter = makeReporter();
    await(reporter->init());
    reporter->reportIssue("core_not_ready", "listener_timeout_3s");
    reporter->reportIssue("core_not_ready", "listener_timeout_3s");
    reporter->reportIssue("core_not_ready", "other");
    EXPECT_EQ(settle(*reporter).size(), 2u);

    now = now.addSecs(299);
    reporter->reportIssue("core_not_ready", "listener_timeout_3s");
    EXPECT_EQ(settle(*reporter).size(), 0u);
    // Now 300 seconds have passed since the issue was sent. The attempt at 299 seconds must not
    // have restarted the window, or this one would be dropped as well.
    now = now.addSecs(1);
    reporter->reportIssue("core_not_ready", "listener_timeout_3s");
    const auto events = settle(*reporter);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message(), "core_not_ready: listener_timeout_3s");
    EXPECT_EQ(events[0].tag("issue_type"), "core_not_ready");
    EXPECT_EQ(events[0].tag("kind"), "functional");
    // Digits become # in the fingerprint, so timeouts of different lengths are grouped together,
    // while the message keeps the real number.
    EXPECT_EQ(events[0].event["fingerprint"], Json({ "core_not_ready", "listener_timeout_#s" }));
}

// Counts up to the budget: 38 issues, the marker as the 39th and "boom" as the 40th. The second
// error and the late issue then find the budget spent, so errors get no allowance of their own.
TEST_F(ReporterTest, FortyEventsADayCrashesIncluded)
{
    auto reporter = makeReporter();
    await(reporter->init());
    // The step number makes each detail distinct, so the five-minute rule does not drop any. That
    // rule must therefore compare the detail itself and not the fingerprint, in which all of these
    // would read "step #".
    for (int i = 0; i < 38; ++i)
        reporter->reportIssue("app_init_step_failed", QStringLiteral("step %1").arg(i));
    EXPECT_EQ(settle(*reporter).size(), 38u) << "the marker is the 39th";
    reporter->report(ReportedError { "std::runtime_error", "boom", std::nullopt });
    reporter->report(ReportedError { "std::runtime_error", "boom again", std::nullopt }); // the 41st
    reporter->reportIssue("app_init_step_failed", "late");
    // settle() cannot be used here, because its marker would itself be over the budget and never
    // arrive. A fixed pause gives surplus events time to show up instead.
    ASSERT_TRUE(waitUntil([&] { return !received.empty(); }, 10s));
    test::spin(300ms);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].event["exception"]["values"][0]["value"], "boom");
    received.clear();

    now = QDateTime(now.date().addDays(1), QTime(0, 0, 1));
    // The arrival of the marker is the proof here; settle() fails if it does not come, and it
    // returns no other events.
    EXPECT_EQ(settle(*reporter).size(), 0u) << "the first event after midnight is sent";
}

// With a draw of 0.5 the dial and import issues are dropped and the start failure is sent. With
// 0.05 the dial issue passes too, so its rate lies between the two draws.
TEST_F(ReporterTest, SamplingDropsNoisyTypes)
{
    auto reporter = makeReporter();
    await(reporter->init());
    dice = 0.5;
    reporter->reportIssue("core_dial_failures", "timeout×3");
    reporter->reportIssue("subscription_import_failed", "networkError|connect_path");
    reporter->reportIssue("core_start_failed", "core_exec_bad_format");
    EXPECT_EQ(settle(*reporter).size(), 1u);
    dice = 0.05;
    // Type and detail are those of the dropped report above and the clock has not moved. Sampling
    // out an issue must therefore not start its five-minute window.
    reporter->reportIssue("core_dial_failures", "timeout×3");
    EXPECT_EQ(settle(*reporter).size(), 1u);
}

// Sensitive text is placed both in the detail and in a tag. The whole serialised event is searched
// for it, so a leak into any other field would be caught too.
TEST_F(ReporterTest, DetailAndTagsAreScrubbedAndLongTagsReplaced)
{
    auto reporter = makeReporter();
    await(reporter->init());
    reporter->reportIssue("tls_invalid_cert_accepted", "host 10.1.2.3 user alice@example.com token=abcdefghijklmnop",
                          std::nullopt,
                          { { "tls_channel", QString("tls ").repeated(16) },
                            { "tls_reason", QString(65, u'b') },
                            { "tls_trust_store", "https://panel.example.com/sub?token=secretsecret" },
                            { "kind", "caller" } });
    const auto events = settle(*reporter);
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events[0];
    for (const QString secret :
         { "10.1.2.3", "alice@example.com", "abcdefghijklmnop", "secretsecret", "panel.example" }) {
        EXPECT_FALSE(e.message().contains(secret)) << e.message().toStdString();
        EXPECT_FALSE(QString::fromStdString(e.event.dump()).contains(secret)) << secret.toStdString();
    }
    EXPECT_EQ(e.tag("tls_channel"), QString("tls ").repeated(16));
    EXPECT_EQ(e.tag("tls_reason"), "oversized");
    EXPECT_EQ(e.tag("kind"), "caller") << "a caller tag replaces the reporter's";
}

TEST_F(ReporterTest, IssueTypesReachTheMessageWhole)
{
    // Issue types are the program's own labels; a long one looks like a
    // token to the scrubber but must stay readable.
    auto reporter = makeReporter();
    await(reporter->init());
    reporter->reportIssue("profile_update_rejected_restored", "duplicate_proxy_name");
    reporter->reportIssue("profile_update_rejected_restored_without_detail", std::nullopt);
    // Forty equal letters form one unbroken run, which the scrubber replaces when it stands in the
    // detail.
    reporter->reportIssue("profile_update_rejected_restored", QString(40, u'x'));
    const auto events = settle(*reporter);
    ASSERT_EQ(events.size(), 3u);
    // The three are sent side by side: they may arrive in any order.
    QStringList messages;
    for (const auto& e : events)
        messages << e.message();
    // removeOne() is true when the text was present and also takes it out, so after two calls the
    // message with the scrubbed detail is the one left.
    EXPECT_TRUE(messages.removeOne("profile_update_rejected_restored: duplicate_proxy_name"))
        << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages.removeOne("profile_update_rejected_restored_without_detail"))
        << messages.join(u'\n').toStdString();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("profile_update_rejected_restored: ")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QString(40, u'x'))) << "the detail is still scrubbed";
}

// Two kinds of network error are not treated as crashes. Cancelled requests vanish entirely, and
// an unsolicited response becomes an ordinary issue whose detail says whether a transition had
// just taken place. As an issue, it is not queued before init.
TEST_F(ReporterTest, CancelledRequestsAndTeardownArtefactsSendNoCrash)
{
    auto reporter = makeReporter();
    reporter->report(std::make_exception_ptr(
        NetworkReplyError(QNetworkReply::ProtocolFailure, "unsolicited response without request")));
    await(reporter->init());
    EXPECT_EQ(settle(*reporter).size(), 0u) << "the artefact before init is neither queued nor reported";

    // Forty-five is more than the daily budget of 40, so if cancelled requests were counted, the
    // two issues below could not be sent.
    for (int i = 0; i < 45; ++i)
        reporter->report(
            std::make_exception_ptr(NetworkReplyError(QNetworkReply::OperationCanceledError, "Operation canceled")));
    reporter->report(std::make_exception_ptr(
        NetworkReplyError(QNetworkReply::ProtocolFailure, "unsolicited response without request")));
    // The changed flag gives the second issue another detail, which keeps the five-minute rule
    // from dropping it.
    transitioned = true;
    reporter->report(std::make_exception_ptr(
        NetworkReplyError(QNetworkReply::ProtocolFailure, "unsolicited response without request")));
    const auto events = settle(*reporter);
    ASSERT_EQ(events.size(), 2u) << "cancelled requests send nothing and leave the budget alone";
    EXPECT_EQ(events[0].message(), "http_unsolicited_response: idle");
    EXPECT_EQ(events[1].message(), "http_unsolicited_response: after_transition");
    EXPECT_FALSE(events[0].event.contains("exception"));
}

TEST_F(ReporterTest, AttachesTheScrubbedEndOfTheLog)
{
    auto reporter = makeReporter();
    await(reporter->init());
    sink->write("first line with password=hunter2");
    // 2600 lines of about 40 characters come to over 100,000, enough to push the first line out of
    // the last 65,536 characters.
    for (int i = 0; i < 2600; ++i)
        sink->write(QStringLiteral("filler line number %1 with plain words").arg(i));
    sink->write("last line dial 香港-01 (match GeoSite(cn)) mail bob@example.org");
    // The report follows the last write directly, so that line may still be waiting in the sink,
    // yet it has to be in the attachment.
    reporter->report(ReportedError { "std::logic_error", "bad", std::nullopt });
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }, 10s));
    ASSERT_TRUE(received[0].attachment.has_value());
    const QString log = QString::fromUtf8(*received[0].attachment);
    const QString file = test::readText(sink->currentFile());
    ASSERT_GT(file.size(), 100000);
    // The tail is cut first and scrubbed afterwards, so the attachment itself need not be 65,536
    // characters long.
    EXPECT_EQ(log, scrubForTelemetry(file.right(65536))) << "the last 65,536 characters, scrubbed";
    EXPECT_FALSE(log.contains("first line"));
    // Two scrubbers have worked on this line: the sink masks the mailbox name when it writes, and
    // the telemetry scrubber then removes the domain as well as the proxy and rule names.
    EXPECT_TRUE(log.endsWith("last line dial [proxy] (match GeoSite([rule])) mail b*b@[domain]\n"))
        << log.right(100).toStdString();
}

// A missing id does not stop reporting; the event goes out without a user. An empty DSN does stop
// it: init still completes, but the reporter never becomes ready.
TEST_F(ReporterTest, NoUserIdWithoutPreferencesAndNoReportingWithoutDsn)
{
    auto reporter
        = makeReporter(InstallationIdStore { [] { return std::nullopt; }, [](const QString&) { return false; } });
    await(reporter->init());
    reporter->report(ReportedError { "E", "x", std::nullopt });
    const auto events = settle(*reporter);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].event.contains("user"));

    CrashReporterOptions off;
    off.dsn = QString();
    off.sink = sink.get();
    CrashReporter silent(off);
    await(silent.init());
    EXPECT_TRUE(silent.isInitFinished());
    EXPECT_FALSE(silent.isReady());
}

TEST_F(ReporterTest, AnEndlessAnswerOfTheIngestIsCutOff)
{
    // An ingest that answers with a body that never ends.
    constexpr qint64 kCap = 32 * 1024 * 1024;
    // This counter and the flag below are declared before the server because its sockets, which
    // are its children, refer to them until they are destroyed.
    qint64 sent = 0;
    bool closedByClient = false;
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost));
    QObject::connect(&endless, &QTcpServer::newConnection, &endless, [&] {
        QTcpSocket* socket = endless.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [&] { closedByClient = true; });
        // The socket pointer is captured by value, since it is a local of the outer handler and is
        // gone when data arrives.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            // A request can arrive in several parts, each raising readyRead; the property makes
            // sure that the answer is started once.
            if (socket->property("answering").toBool())
                return;
            socket->setProperty("answering", true);
            // Without a Content-Length the body lasts until the connection closes, so the client
            // cannot know its size in advance.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
            const QByteArray piece(64 * 1024, ' ');
            auto more = [&, socket, piece] {
                // The next piece is written when the previous one has left the socket's buffer, so
                // sent stays close to what the client has really taken.
                if (socket->bytesToWrite() > 0 || sent >= kCap)
                    return;
                socket->write(piece);
                sent += piece.size();
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
    });
    port = endless.serverPort();
    auto reporter = makeReporter();
    await(reporter->init());
    reporter->report(ReportedError { "E", "x", std::nullopt });
    EXPECT_TRUE(waitUntil([&] { return closedByClient; }, 30s)) << "the client leaves the answer";
    EXPECT_LT(sent, kCap / 2);
}

TEST(CrashReporterRules, FingerprintDetailScrubAndDsn)
{
    // A run of digits becomes a single #, so 3000 and 2 look alike, and the result is cut to 80
    // characters.
    EXPECT_EQ(CrashReporter::issueFingerprintDetail("timeout after 3000 ms on 2 tries"),
              "timeout after # ms on # tries");
    EXPECT_EQ(CrashReporter::issueFingerprintDetail(QString(200, u'a')).size(), 80);
    EXPECT_EQ(CrashReporter::issueFingerprintDetail(std::nullopt), "");
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("subscription_import_failed_x")), "subscription_import_failed_x");
    // This 24-character mix of cases and digits is replaced although the longer label above is
    // kept, so length alone does not decide.
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("id Ab3dEf7hIj9kLm1nOp3qRs5t end")), "id [redacted] end");
    EXPECT_EQ(CrashReporter::scrub(QStringLiteral("GET /x?sub=abc&flag=1")), "GET /x?sub=[redacted]&flag=[redacted]");

    QString error;
    EXPECT_FALSE(CrashDsn::parse("http://key@example.com/1", &error).has_value()) << "clear text only to loopback";
    EXPECT_FALSE(CrashDsn::parse("https://example.com/1", &error).has_value()) << "no key";
    const auto dsn = CrashDsn::parse("https://abc@ingest.example.com/7");
    ASSERT_TRUE(dsn.has_value());
    // The path of the DSN becomes the project in the URL. The key is left out of it and travels in
    // the X-Sentry-Auth header.
    EXPECT_EQ(dsn->envelopeUrl.toString(), "https://ingest.example.com/api/7/envelope/");
}

} // namespace
