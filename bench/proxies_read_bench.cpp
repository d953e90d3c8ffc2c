// Reading the core's /proxies map into groups, the way a connected client
// does after every change, for 5,000 and 10,000 nodes shown in the groups a
// provider's profile usually has: GLOBAL, a main select group, an automatic
// group, a fallback group and a manual group of all nodes, and ten region
// groups.
//
// Figures: the time of one read, and in one read's counters the heap bytes
// the groups keep ("kept_MB") and what the heap grew by meanwhile
// ("heap_MB"); heap_MB above kept_MB is free memory stranded between the
// groups' long-lived blocks (goal: kept down with one node table, and heap
// within 1.5x of kept).

#include "core/facade/mihomo_core.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

using namespace kestivo;

namespace {

/// A node as the core reports it, with a delay history.
Json node(const std::string& name)
{
    return { { "alive", true },
             { "extra", Json::object() },
             { "history", Json::array({ { { "time", "2026-12-20T10:00:00.000000000+08:00" }, { "delay", 123 } } }) },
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

Json proxiesMap(int nodeCount)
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
    return proxies;
}

double megabytes(size_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

void BM_ReadProxiesIntoGroups(benchmark::State& state)
{
    const Json proxies = proxiesMap(int(state.range(0)));
    {
        // One read measured on its own: what the groups keep and what the
        // heap grew by while they were built.
        const struct mallinfo2 before = mallinfo2();
        const QList<Group> groups = MihomoCore::groupsOf(proxies);
        const struct mallinfo2 after = mallinfo2();
        state.counters["kept_MB"] = megabytes(after.uordblks - before.uordblks);
        state.counters["heap_MB"] = megabytes((after.arena + after.hblkhd) - (before.arena + before.hblkhd));
        state.counters["groups"] = double(groups.size());
    }
    malloc_trim(0);
    for (auto _ : state) {
        QList<Group> groups = MihomoCore::groupsOf(proxies);
        benchmark::DoNotOptimize(groups);
    }
    state.counters["nodes"] = double(state.range(0));
}
// Fresh processes would measure the first read best; the counters come from
// the first read of each size, before the timed ones.
BENCHMARK(BM_ReadProxiesIntoGroups)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
