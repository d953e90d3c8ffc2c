// Reading outside JSON of hostile shapes along the paths that take it in,
// each next to a document of the same size without the shape:
//
// - a panel answer of one object of 1.3 million keys (15.6 MB), against the
//   same members in objects of ten: both hold more values than a panel
//   answer may, so the figure is the time to refuse each;
// - the core's reply of the same object, whose bound grows with its size: it
//   is read whole;
// - a JSON profile with a map of 100,000 hosts, against the same hosts in
//   maps of ten;
// - a panel answer of 15.9 MB of tiny values ("[{},{},...]"), refused,
//   against 15.9 MB of ordinary node records, read.
//
// Every measurement runs in a process of its own, so that its peak resident
// size (getrusage ru_maxrss) is its own: reported is how far the peak rose
// during the read, with the text already in memory. Targets: the shaped
// document within 3x the time of the plain one, or refused.

#include "boardsdk/answer_body.h"
#include "boardsdk/response_guard.h"
#include "common/json_reader.h"
#include "core/mihomo/core_http_client.h"
#include "pipeline/yaml_document.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestivo;

namespace {

struct Measure {
    double seconds = 0;
    double peakGrowthMb = 0;
    double textMb = 0;
    bool refused = false;
};

using Text = std::function<QByteArray()>;
/// Reads the text along one path; true when the path refused it.
using Read = std::function<bool(const QByteArray&)>;

long maxRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// Builds the text and reads it in a child process; the child's figures come
/// back through a pipe.
Measure measureApart(const Text& text, const Read& reader)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        static int argc = 1;
        static char name[] = "json_reader_bench";
        static char* argv[] = { name, nullptr };
        QCoreApplication app(argc, argv);
        Measure out;
        const QByteArray bytes = text();
        out.textMb = bytes.size() / 1048576.0;
        const long before = maxRssKb();
        const auto start = std::chrono::steady_clock::now();
        out.refused = reader(bytes);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.peakGrowthMb = (maxRssKb() - before) / 1024.0;
        const bool written = ::write(channel[1], &out, sizeof out) == ssize_t(sizeof out);
        _exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    Measure out;
    const bool complete = ::read(channel[0], &out, sizeof out) == ssize_t(sizeof out);
    ::close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!complete)
        std::fprintf(stderr, "a measuring process ended without its figures (status %d)\n", status);
    return out;
}

/// Runs shaped and plain once per iteration and reports both.
void compare(benchmark::State& state, const Text& shaped, const Text& plain, const Read& reader)
{
    Measure a;
    Measure b;
    double shapedSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        a = measureApart(shaped, reader);
        b = measureApart(plain, reader);
        state.SetIterationTime(a.seconds);
        shapedSeconds += a.seconds;
        plainSeconds += b.seconds;
    }
    const double runs = double(state.iterations());
    state.counters["text_MB"] = a.textMb;
    state.counters["refused"] = a.refused ? 1 : 0;
    state.counters["plain_ms"] = plainSeconds / runs * 1000;
    state.counters["plain_refused"] = b.refused ? 1 : 0;
    state.counters["time_vs_plain"] = plainSeconds > 0 ? shapedSeconds / plainSeconds : 0;
    state.counters["peak_MB"] = a.peakGrowthMb;
    state.counters["plain_peak_MB"] = b.peakGrowthMb;
}

/// `members` members "0000000":0 .. in one object, or in objects of ten
/// inside a list; the same text but for the brackets between the groups.
QByteArray wideObject(const char* head, size_t members, bool grouped, const char* tail)
{
    QByteArray text(head);
    text.reserve(qsizetype(members * 13 + 64));
    text += grouped ? "[{" : "{";
    char member[32];
    for (size_t i = 0; i < members; ++i) {
        const bool groupStart = grouped && i > 0 && i % 10 == 0;
        std::snprintf(member, sizeof member, "%s\"%07zu\":%zu", groupStart ? "},{" : (i ? "," : ""), i, i % 10);
        text += member;
    }
    text += grouped ? "}]" : "}";
    return text + tail;
}

QByteArray profileHosts(size_t hosts, bool grouped)
{
    QByteArray text(R"({"mode":"rule","hosts":)");
    text.reserve(qsizetype(hosts * 40 + 128));
    text += grouped ? "[{" : "{";
    char member[80];
    for (size_t i = 0; i < hosts; ++i) {
        const bool groupStart = grouped && i > 0 && i % 10 == 0;
        std::snprintf(member, sizeof member, "%s\"h%06zu.example.com\":\"10.%zu.%zu.%zu\"",
                      groupStart ? "},{" : (i ? "," : ""), i, i / 65536 % 256, i / 256 % 256, i % 256);
        text += member;
    }
    text += grouped ? "}]" : "}";
    return text + R"(,"rules":["MATCH,DIRECT"]})";
}

QByteArray tinyValues(size_t bytes)
{
    QByteArray text;
    text.reserve(qsizetype(bytes + 8));
    text += "[{}";
    while (size_t(text.size()) + 4 < bytes)
        text += ",{}";
    return text + "]";
}

QByteArray nodeRecords(size_t bytes)
{
    QByteArray text;
    text.reserve(qsizetype(bytes + 256));
    text += "[";
    char record[160];
    for (size_t i = 0; size_t(text.size()) + 100 < bytes; ++i) {
        std::snprintf(record, sizeof record,
                      "%s{\"id\":%zu,\"name\":\"node-%06zu Hong Kong premium line\",\"host\":\"h%06zu.example.com\"}",
                      i ? "," : "", i, i, i);
        text += record;
    }
    return text + "]";
}

/// The answer's way from the received bytes to the caller of getRequest:
/// decoding, the response stages and the map the request returns.
QCoro::Task<bool> panelAnswer(QByteArray bytes)
{
    bool refused = false;
    Json body;
    try {
        body = co_await boardsdk::decodeAnswerBody(bytes);
    } catch (const JsonRefused&) {
        refused = true;
    }
    if (refused)
        co_return true;
    Json map = boardsdk::castResponseToMap(boardsdk::normalizeResponse(boardsdk::parseResponseData(std::move(body))));
    boardsdk::checkBusinessError(map);
    benchmark::DoNotOptimize(map);
    co_return false;
}

bool readAsPanelAnswer(const QByteArray& bytes)
{
    return QCoro::waitFor(panelAnswer(bytes));
}

bool readAsCoreReply(const QByteArray& bytes)
{
    HttpResponse response;
    response.body = bytes;
    const auto value = response.json();
    benchmark::DoNotOptimize(value);
    return !value;
}

bool readAsProfile(const QByteArray& bytes)
{
    try {
        const Json document = yamlToPlain(std::string_view(bytes.constData(), size_t(bytes.size())));
        benchmark::DoNotOptimize(document);
        return false;
    } catch (const YamlDocumentError&) {
        return true;
    }
}

constexpr size_t kWideMembers = 1300000;

void BM_PanelAnswerOfOneWideObject(benchmark::State& state)
{
    compare(
        state, [] { return wideObject(R"({"data":)", kWideMembers, false, "}"); },
        [] { return wideObject(R"({"data":)", kWideMembers, true, "}"); }, readAsPanelAnswer);
}
BENCHMARK(BM_PanelAnswerOfOneWideObject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CoreReplyOfOneWideObject(benchmark::State& state)
{
    compare(
        state, [] { return wideObject("", kWideMembers, false, ""); },
        [] { return wideObject("", kWideMembers, true, ""); }, readAsCoreReply);
}
BENCHMARK(BM_CoreReplyOfOneWideObject)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JsonProfileOfOneWideMap(benchmark::State& state)
{
    compare(
        state, [] { return profileHosts(100000, false); }, [] { return profileHosts(100000, true); }, readAsProfile);
}
BENCHMARK(BM_JsonProfileOfOneWideMap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PanelAnswerOfTinyValues(benchmark::State& state)
{
    constexpr size_t bytes = 15900 * 1000;
    compare(
        state, [] { return tinyValues(bytes); }, [] { return nodeRecords(bytes); }, readAsPanelAnswer);
}
BENCHMARK(BM_PanelAnswerOfTinyValues)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
