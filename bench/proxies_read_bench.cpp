// Reading the core's /proxies reply into groups, the way a connected client
// does after every change, for a given number of nodes shown in the groups a
// provider's profile usually has: GLOBAL, a main select group, an automatic
// group, a fallback group and a manual group of all nodes, and ten region
// groups. Every node carries the ten delays the core keeps of it.
//
//   proxies_read_bench [--nodes N] [--reads K] [--same-body]
//
// Figures, each from this process alone (run it once per size):
//   - the time of one read (median of the timed reads);
//   - of the first read: the heap bytes the groups keep, what the heap grew
//     by and the peak resident growth while they were built;
//   - after K reads that each replace the groups shown before, as the client
//     does, the anonymous resident memory grown since before the first and
//     the free bytes the heap holds beyond those it held before: memory
//     stranded between the groups' long-lived blocks.
// Each read takes a body of its own, as the client's reads do, unless
// --same-body: then the figures are the read's alone.

#include "core/facade/proxies_reply_reader.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace kestivo;

namespace {

/// A node as the core reports it, with its delay history.
Json node(const std::string& name)
{
    Json history = Json::array();
    for (int i = 0; i < 10; ++i)
        history.push_back(
            { { "time", "2026-12-20T10:0" + std::to_string(i) + ":00.123456789+08:00" }, { "delay", 100 + i } });
    return { { "alive", true },
             { "extra", Json::object() },
             { "history", std::move(history) },
             { "id", "0c0a5a2e-7e4f-4a55-9d1e-" + name },
             { "interface", "" },
             { "mptcp", false },
             { "name", name },
             { "routing-mark", 0 },
             { "smux", false },
             { "tfo", false },
             { "type", "Shadowsocks" },
             { "udp", true },
             { "uot", false },
             { "xudp", false } };
}

Json group(const std::string& name, const std::string& type, const Json& all)
{
    return { { "alive", true },
             { "all", all },
             { "extra", Json::object() },
             { "hidden", false },
             { "history", Json::array() },
             { "icon", "" },
             { "name", name },
             { "now", all.empty() ? std::string() : all[0].get<std::string>() },
             { "testUrl", "https://www.gstatic.com/generate_204" },
             { "type", type },
             { "udp", true } };
}

QByteArray proxiesReply(int nodeCount)
{
    Json proxies = Json::object();
    Json allNodes = Json::array();
    std::vector<Json> regions(10, Json::array());
    for (int i = 0; i < nodeCount; ++i) {
        const std::string name = "🇭🇰 Hong Kong IPLC " + std::to_string(i) + " | 1x";
        proxies[name] = node(name);
        allNodes.push_back(name);
        regions[size_t(i % 10)].push_back(name);
    }
    for (const char* builtin : { "DIRECT", "REJECT" })
        proxies[builtin] = { { "name", builtin }, { "type", builtin == std::string("DIRECT") ? "Direct" : "Reject" } };
    Json main = Json::array({ "Auto", "Fallback", "Manual" });
    for (int r = 0; r < 10; ++r) {
        const std::string name = "Region " + std::to_string(r);
        main.push_back(name);
        proxies[name] = group(name, "Selector", regions[size_t(r)]);
    }
    proxies["Auto"] = group("Auto", "URLTest", allNodes);
    proxies["Fallback"] = group("Fallback", "Fallback", allNodes);
    proxies["Manual"] = group("Manual", "Selector", allNodes);
    proxies["Proxy"] = group("Proxy", "Selector", main);
    Json global = Json::array({ "DIRECT", "REJECT", "Proxy" });
    for (const Json& name : main)
        global.push_back(name);
    for (const Json& name : allNodes)
        global.push_back(name);
    proxies["GLOBAL"] = group("GLOBAL", "Selector", global);
    return QByteArray::fromStdString(Json { { "proxies", std::move(proxies) } }.dump());
}

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

/// A field of /proc/self/status in kB.
long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The reply as the client holds it: a body of its own for every read.
QList<Group> readOnce(const QByteArray& reply, bool sameBody)
{
    const QByteArray body = sameBody ? reply : QByteArray(reply.constData(), reply.size());
    return readProxiesReply(std::string_view(body.constData(), size_t(body.size())));
}

} // namespace

int main(int argc, char** argv)
{
    int nodes = 5000;
    int reads = 10;
    bool sameBody = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--same-body") == 0)
            sameBody = true;
        else if (std::strcmp(argv[i], "--nodes") == 0 && i + 1 < argc)
            nodes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--reads") == 0 && i + 1 < argc)
            reads = std::max(1, std::atoi(argv[++i]));
    }
    const QByteArray reply = proxiesReply(nodes);
    malloc_trim(0);

    const long anonBeforeKb = statusKb("RssAnon:");
    const struct mallinfo2 before = mallinfo2();
    const long rssBeforeKb = statusKb("VmRSS:");
    resetPeakRss();
    QList<Group> shown = readOnce(reply, sameBody);
    const long peakKb = statusKb("VmHWM:") - rssBeforeKb;
    const struct mallinfo2 after = mallinfo2();
    const double keptBytes = double(after.uordblks) - double(before.uordblks);
    const double heapBytes = double(after.arena + after.hblkhd) - double(before.arena + before.hblkhd);

    std::vector<double> times;
    for (int i = 1; i < reads; ++i) {
        QElapsedTimer timer;
        timer.start();
        shown = readOnce(reply, sameBody);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const struct mallinfo2 settled = mallinfo2();
    const long anonGrowthKb = statusKb("RssAnon:") - anonBeforeKb;
    std::sort(times.begin(), times.end());
    const double medianMs = times.empty() ? 0.0 : times[times.size() / 2];

    std::printf("nodes %d, reply %.1f MB, %lld groups%s\n", nodes, megabytes(double(reply.size())),
                static_cast<long long>(shown.size()), sameBody ? ", one body for all reads" : "");
    std::printf("time of one read          %8.1f ms (median of %d)\n", medianMs, int(times.size()));
    std::printf("first read: groups keep   %8.2f MB\n", megabytes(keptBytes));
    std::printf("            heap grew by  %8.2f MB\n", megabytes(heapBytes));
    std::printf("            peak resident %8.2f MB above before\n", peakKb / 1024.0);
    std::printf("after %d reads: anon RSS  %8.2f MB above before\n", reads, anonGrowthKb / 1024.0);
    std::printf("              heap free   %8.2f MB more held inside the heap\n",
                megabytes(double(settled.fordblks) - double(before.fordblks)));
    return 0;
}
