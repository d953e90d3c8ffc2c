// Group shapes built to stall the node steps, next to profiles of the same
// size without them:
//
// - prune/nest: hundreds of refused nodes, each the only member of a group,
//   the groups hung in a chain of select groups that each hold a real node
//   (the MATCH rule's), so every emptied group must be refilled with a select
//   group that does not lead back to it. prune/plain is the same profile with
//   a real node beside every refused one, so nothing needs refilling. Each
//   runs at 117 KB and 235 KB of profile text; the nest should stay within 3x
//   of the plain profile.
// - unique_names: 20,000 nodes of one name and a group that lists the name
//   once or 20,000 times.

#include "core/mihomo/mihomo_config_builder.h"
#include "pipeline/node_sanitizer.h"
#include "pipeline/yaml_document.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kestivo;

namespace {

/// Group Gi holds refused node bad-i (and real-i too when not emptied);
/// select group Ni holds real-i, Gi and N(i+1). Grows to about targetBytes.
std::string nestedProfile(size_t targetBytes, bool emptied)
{
    std::string nodes = "proxies:\n";
    std::string groups = "proxy-groups:\n";
    for (int i = 0; nodes.size() + groups.size() < targetBytes; ++i) {
        const auto n = std::to_string(i);
        nodes += "  - {name: bad-" + n + ", type: vmess2, server: b" + n + ".example.com, port: 443}\n";
        nodes += "  - {name: real-" + n + ", type: socks5, server: r" + n + ".example.com, port: 1080}\n";
        groups += "  - {name: G" + n + ", type: select, proxies: [bad-" + n + (emptied ? "" : ", real-" + n) + "]}\n";
        groups += "  - {name: N" + n + ", type: select, proxies: [real-" + n + ", G" + n + ", N" + std::to_string(i + 1)
            + "]}\n";
    }
    return nodes + groups + "rules:\n  - MATCH,N0\n";
}

void prune(benchmark::State& state, bool emptied)
{
    const auto text = nestedProfile(size_t(state.range(0)) * 1024, emptied);
    const Json profile = yamlToPlain(text);
    const LogFn log = [](const QString&) {};
    int filled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Json config = profile;
        state.ResumeTiming();
        filled = pruneRejectedNodes(config, log).groupsFilled;
        benchmark::DoNotOptimize(config);
    }
    state.counters["KB"] = double(text.size()) / 1024;
    state.counters["groups"] = double(profile["proxy-groups"].size());
    state.counters["refilled"] = filled;
}

void uniqueNames(benchmark::State& state)
{
    Json proxies = Json::array();
    for (int i = 0; i < 20000; ++i)
        proxies.push_back({ { "name", "HK" },
                            { "type", "ss" },
                            { "server", "s" + std::to_string(i) + ".example.com" },
                            { "port", 443 } });
    Json members = Json::array();
    for (int64_t i = 0; i < state.range(0); ++i)
        members.push_back("HK");
    Json group = { { "name", "Proxy" }, { "type", "select" }, { "proxies", std::move(members) } };
    const Json document = { { "proxies", std::move(proxies) }, { "proxy-groups", Json::array({ std::move(group) }) } };
    for (auto _ : state) {
        state.PauseTiming();
        Json copy = document;
        state.ResumeTiming();
        MihomoConfigBuilder::uniqueProxyNames(copy);
        benchmark::DoNotOptimize(copy);
    }
}

} // namespace

BENCHMARK_CAPTURE(prune, nest, true)->Arg(117)->Arg(235)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(prune, plain, false)->Arg(117)->Arg(235)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueNames)->Name("unique_names")->Arg(1)->Arg(20000)->Unit(benchmark::kMillisecond);
