// The digest check of a downloaded update package: a 512 MiB file hashed as
// a stream from the private update folder, at about the speed the disk (or
// its cache) delivers, with the resident set growing by less than 16 MB
// whatever the package's size. The counters give both figures.

#include "updates/package_hash.h"
#include "updates/update_download_folder.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr qint64 kPackageBytes = qint64(512) << 20;

/// Peak resident set in bytes so far.
qint64 peakRss()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

void BM_HashPackage512MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("update_app.deb");
    {
        QString refusal;
        auto file = kestivo::UpdateDownloadFolder::createExclusive(path, &refusal);
        QByteArray block(1 << 20, '\x5a');
        for (qint64 written = 0; written < kPackageBytes; written += block.size()) {
            block[0] = char(written >> 20); // not one repeated block
            file->write(block);
        }
    }
    const qint64 before = peakRss();
    for (auto _ : state) {
        auto file = kestivo::UpdateDownloadFolder::openForReading(path);
        const auto digest = kestivo::packageSha256(*file);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
    state.counters["peak_rss_growth_MB"] = double(peakRss() - before) / (1 << 20);
}
BENCHMARK(BM_HashPackage512MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The same file read without hashing: what the disk gives.
void BM_ReadPackage512MiB(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plain");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\x5a');
        for (qint64 written = 0; written < kPackageBytes; written += block.size())
            file.write(block);
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        while (file.read(block.data(), block.size()) > 0) { }
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}
BENCHMARK(BM_ReadPackage512MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
