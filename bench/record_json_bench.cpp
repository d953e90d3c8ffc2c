// Reading and writing records is on the path of every stored document.

#include "common/record.h"
#include "enum/enums.h"

#include <benchmark/benchmark.h>

namespace {

// Times turning a catalogue of small records into JSON and back, one benchmark per direction. Both
// build their input before the timed loop, so the figures cover the conversion alone.
struct Item {
    QString name;
    int delay = 0;
    kestivo::Mode mode = kestivo::Mode::rule;
    std::optional<QString> note;
    QStringList tags;
    KESTIVO_RECORD(Item, KESTIVO_FIELD(name), KESTIVO_FIELD(delay), KESTIVO_FIELD(mode), KESTIVO_FIELD(note),
                   KESTIVO_FIELD(tags))
};

struct Catalogue {
    QList<Item> items;
    KESTIVO_RECORD(Catalogue, KESTIVO_FIELD(items))
};

// With n = 3 the items are node-0 to node-2 with delays 0 to 2; note is empty in each, so a filled
// optional is not measured.
Catalogue makeCatalogue(int n)
{
    Catalogue catalogue;
    for (int i = 0; i < n; ++i)
        catalogue.items.append(Item { QStringLiteral("node-%1").arg(i),
                                      i,
                                      kestivo::Mode::global,
                                      std::nullopt,
                                      { QStringLiteral("a"), QStringLiteral("b") } });
    return catalogue;
}

void BM_WriteRecords(benchmark::State& state)
{
    const auto catalogue = makeCatalogue(int(state.range(0)));
    // Without DoNotOptimize the compiler could drop the unused result.
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogue.toJson());
}
BENCHMARK(BM_WriteRecords)->Arg(1000);

void BM_ReadRecords(benchmark::State& state)
{
    const auto json = makeCatalogue(int(state.range(0))).toJson();
    // The temporary Catalogue dies within each pass, so freeing its items is timed too.
    for (auto _ : state)
        benchmark::DoNotOptimize(Catalogue::fromJson(json));
}
BENCHMARK(BM_ReadRecords)->Arg(1000);

} // namespace
